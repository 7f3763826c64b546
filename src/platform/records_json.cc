#include "platform/records_json.h"

#include "base/time_text.h"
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
  j["boot"] = base::FormatRFC3339UTC(std::chrono::floor<std::chrono::seconds>(s.Boot));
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
    auto t = base::ParseRFC3339(boot);
    if (!t) return Fail(t.error());
    s.Boot = *t;
  }
  return s;
}

}  // namespace quillmoor::platform
