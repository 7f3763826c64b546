#include "platform/records_json.h"

#include <cstdio>

#include "proto/json_text.h"

namespace quillmoor::platform {
namespace {

using base::Fail;
using nlohmann::json;
using nlohmann::ordered_json;

template <typename T>
bool Get(const json& j, const char* key, T& out) {
  return proto::GetOptional(j, key, out);
}

base::Error Invalid(const char* what) { return base::Error(std::string("registro inválido: ") + what); }

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

ordered_json ToJson(const Screen& s) {
  ordered_json j{{"i", s.Index}, {"x", s.X}, {"y", s.Y}, {"w", s.W}, {"h", s.H}};
  if (s.Primary) j["primary"] = true;
  if (!s.Name.empty()) j["name"] = s.Name;
  return j;
}

ordered_json ToJson(const Info& i) { return {{"host", i.Host}, {"user", i.User}, {"os", i.OS}}; }

ordered_json ToJson(const SysInfo& s) {
  ordered_json j{{"computer", s.Computer}, {"user", s.User}, {"os", s.OS}};
  if (!s.Manufacturer.empty()) j["manufacturer"] = s.Manufacturer;
  if (!s.Model.empty()) j["model"] = s.Model;
  j["cpu"] = s.CPU;
  j["cores"] = s.Cores;
  j["ram_total"] = s.RAMTotal;
  j["ram_free"] = s.RAMFree;
  if (!s.Disks.empty()) {
    ordered_json disks = ordered_json::array();
    for (const Disk& d : s.Disks) disks.push_back({{"name", d.Name}, {"total", d.Total}, {"free", d.Free}});
    j["disks"] = std::move(disks);
  }
  if (!s.IPs.empty()) j["ips"] = s.IPs;
  j["boot"] = FormatRFC3339(s.Boot);
  j["installed"] = s.Installed;
  j["version"] = s.Version;
  return j;
}

base::Result<Screen> ScreenFromJson(const json& j) {
  Screen s;
  if (!j.is_object() || !Get(j, "i", s.Index) || !Get(j, "x", s.X) || !Get(j, "y", s.Y) ||
      !Get(j, "w", s.W) || !Get(j, "h", s.H) || !Get(j, "primary", s.Primary) ||
      !Get(j, "name", s.Name)) {
    return Fail(Invalid("tela"));
  }
  return s;
}

base::Result<Info> InfoFromJson(const json& j) {
  Info i;
  if (!j.is_object() || !Get(j, "host", i.Host) || !Get(j, "user", i.User) || !Get(j, "os", i.OS)) {
    return Fail(Invalid("info"));
  }
  return i;
}

base::Result<SysInfo> SysInfoFromJson(const json& j) {
  SysInfo s;
  std::string boot;
  json disks;
  if (!j.is_object() || !Get(j, "computer", s.Computer) || !Get(j, "user", s.User) ||
      !Get(j, "os", s.OS) || !Get(j, "manufacturer", s.Manufacturer) ||
      !Get(j, "model", s.Model) || !Get(j, "cpu", s.CPU) || !Get(j, "cores", s.Cores) ||
      !Get(j, "ram_total", s.RAMTotal) || !Get(j, "ram_free", s.RAMFree) ||
      !Get(j, "ips", s.IPs) || !Get(j, "boot", boot) || !Get(j, "installed", s.Installed) ||
      !Get(j, "version", s.Version) || !Get(j, "disks", disks)) {
    return Fail(Invalid("sysinfo"));
  }
  if (!disks.is_null()) {
    if (!disks.is_array()) return Fail(Invalid("sysinfo"));
    for (const json& d : disks) {
      Disk disk;
      if (!d.is_object() || !Get(d, "name", disk.Name) || !Get(d, "total", disk.Total) ||
          !Get(d, "free", disk.Free)) {
        return Fail(Invalid("sysinfo"));
      }
      s.Disks.push_back(std::move(disk));
    }
  }
  if (!boot.empty()) {
    auto t = ParseRFC3339(boot);
    if (!t) return Fail(t.error());
    s.Boot = *t;
  }
  return s;
}

std::string FormatRFC3339(std::chrono::system_clock::time_point t) {
  const int64_t secs =
      std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  int64_t days = secs / 86400;
  int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rem / 3600),
                static_cast<long long>(rem / 60 % 60), static_cast<long long>(rem % 60));
  return buf;
}

base::Result<std::chrono::system_clock::time_point> ParseRFC3339(std::string_view text) {
  int y, mo, d, h, mi, s, consumed = 0;
  const std::string str(text);
  if (std::sscanf(str.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &consumed) != 6 ||
      consumed != 19 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) {
    return Fail("data inválida: " + str);
  }
  std::string_view rest = text.substr(19);
  if (!rest.empty() && rest[0] == '.') {
    size_t i = 1;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
    rest.remove_prefix(i);
  }
  int offset_min = 0;
  if (rest == "Z" || rest == "z") {
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
    int oh, om;
    if (std::sscanf(std::string(rest.substr(1)).c_str(), "%2d:%2d", &oh, &om) != 2) {
      return Fail("data inválida: " + str);
    }
    offset_min = (rest[0] == '-' ? -1 : 1) * (oh * 60 + om);
  } else {
    return Fail("data inválida: " + str);
  }
  const int64_t days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  const int64_t secs = days * 86400 + h * 3600 + mi * 60 + s - offset_min * 60;
  return std::chrono::system_clock::time_point(std::chrono::seconds(secs));
}

}  // namespace quillmoor::platform
