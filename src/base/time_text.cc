/*
 * Formats and parses RFC 3339 instants. Formatting splits a time into whole seconds and a
 * nanosecond fraction, shifts the seconds by the offset and reads the calendar fields with
 * std::chrono. Parsing checks the fixed 19-character date-time, then an optional fraction, then a
 * zone that must end the text. It then converts the fields to seconds since the epoch and
 * range-checks them against the clock. Every parse error goes through Bad, which quotes the text.
 */
#include "base/time_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/local_time.h"

namespace quillmoor::base {
namespace {

using std::chrono::days;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr size_t kMaxEchoed = 64;  // of a bad text, quoted in the error

Error Bad(std::string_view text, std::string_view why) {
  // The quote is cut at 64 bytes and marked with "...", so a huge junk input still gives a short
  // message.
  std::string shown(text.substr(0, kMaxEchoed));
  if (text.size() > kMaxEchoed) shown += "...";
  return Error("data e hora inválida \"" + shown + "\": " + std::string(why));
}

// The fraction of a second in nanoseconds as ".ddd" without trailing zeros; ""
// for zero.
std::string FractionText(int64_t ns) {
  if (ns == 0) return "";
  char digits[16];
  // Nine zero-padded digits, then trailing zeros stripped: 120000000 ns becomes ".120000000", then
  // ".12". Callers pass ns below one second, so ten characters plus NUL fit.
  std::snprintf(digits, sizeof digits, ".%09lld", static_cast<long long>(ns));
  std::string out(digits);
  while (out.back() == '0') out.pop_back();
  return out;
}

std::string ZoneText(minutes offset) {
  if (offset == minutes(0)) return "Z";
  const char sign = offset < minutes(0) ? '-' : '+';
  // The sign is taken first and the magnitude is split into hours and minutes: -330 gives
  // "-05:30".
  const long long m = std::llabs(offset.count());
  char buf[8];
  std::snprintf(buf, sizeof buf, "%c%02lld:%02lld", sign, m / 60, m % 60);
  return buf;
}

// Reads exactly `n` ASCII digits at `pos`.
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  // Bounds are checked first, so a short text fails instead of reading past its end; a sign or
  // space is not a digit, which rejects "+200".
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The offset east of UTC from "Z", "z" or "±hh:mm", which must be all of `zone`.
Result<minutes> ParseZone(std::string_view text, std::string_view zone) {
  if (zone == "Z" || zone == "z") return minutes(0);
  int h = 0, m = 0;
  // Any zone not exactly six characters fails here, which also rejects bytes after the zone, a
  // missing colon or missing minutes.
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' ||
      !Digits(zone, 1, 2, h) || !Digits(zone, 4, 2, m)) {
    return Fail(Bad(text, "fuso horário deve ser Z ou ±hh:mm"));
  }
  if (h > 23 || m > 59) return Fail(Bad(text, "fuso horário fora do intervalo"));
  const minutes offset(h * 60 + m);
  // The sign applies to the whole offset: "-03:30" gives -210 minutes; "-00:00" gives zero.
  return zone[0] == '-' ? -offset : offset;
}

struct Fields {
  int year, month, day, hour, minute, second;
};

// "YYYY-MM-DDThh:mm:ss", the first 19 characters of `text`.
Result<Fields> ParseDateTime(std::string_view text) {
  Fields f{};
  // Every field sits at a fixed position, and the length test comes first so the index reads stay
  // inside the text.
  const bool shape = text.size() >= 19 && Digits(text, 0, 4, f.year) && text[4] == '-' &&
                     Digits(text, 5, 2, f.month) && text[7] == '-' && Digits(text, 8, 2, f.day) &&
                     (text[10] == 'T' || text[10] == 't') && Digits(text, 11, 2, f.hour) &&
                     text[13] == ':' && Digits(text, 14, 2, f.minute) && text[16] == ':' &&
                     Digits(text, 17, 2, f.second);
  if (!shape) return Fail(Bad(text, "formato esperado AAAA-MM-DDThh:mm:ss"));
  // The month is checked on its own for a clear message; ymd.ok() then catches day 0, 31 April and
  // 29 February of a common year.
  if (f.month < 1 || f.month > 12) return Fail(Bad(text, "mês fora do intervalo"));
  const year_month_day ymd{std::chrono::year(f.year), std::chrono::month(f.month),
                           std::chrono::day(f.day)};
  if (!ymd.ok()) return Fail(Bad(text, "dia fora do intervalo"));
  // Second 60 fails here, so leap seconds are rejected.
  if (f.hour > 23 || f.minute > 59 || f.second > 59) {
    return Fail(Bad(text, "hora fora do intervalo"));
  }
  return f;
}

}  // namespace

std::string FormatRFC3339At(WallTime t, minutes offset) {
  if (std::chrono::abs(offset) >= std::chrono::hours(24)) offset = minutes(0);
  // Flooring, not truncation, keeps the fraction non-negative before the epoch: one nanosecond
  // before 1970 gives whole -1 s and ns 999999999.
  const auto whole = std::chrono::floor<seconds>(t);
  const int64_t ns = std::chrono::duration_cast<nanoseconds>(t - whole).count();
  // Adding the offset to the UTC seconds makes the calendar fields below the local ones: 951782400
  // with -180 minutes lands on 2000-02-28 21:00.
  const auto local = std::chrono::sys_seconds(whole.time_since_epoch()) + offset;
  const sys_days day = std::chrono::floor<days>(local);
  const year_month_day ymd(day);
  // local - day lies in [0, 86400) seconds, so the hours stay within 0–23.
  const std::chrono::hh_mm_ss<seconds> clock(local - day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lld",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()),
                static_cast<long long>(clock.hours().count()),
                static_cast<long long>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()));
  return buf + FractionText(ns) + ZoneText(offset);
}

std::string FormatRFC3339UTC(WallTime t) { return FormatRFC3339At(t, minutes(0)); }

std::string FormatRFC3339(WallTime t) {
  const auto whole = std::chrono::floor<seconds>(t);
  // The offset comes in seconds; a zone such as 19 min 32 s leaves a remainder, so that instant is
  // written in UTC instead.
  const long offset = LocalUTCOffset(static_cast<std::time_t>(whole.time_since_epoch().count()));
  if (offset % 60 != 0) return FormatRFC3339UTC(t);
  return FormatRFC3339At(t, minutes(offset / 60));
}

Result<WallTime> ParseRFC3339(std::string_view text) {
  auto f = ParseDateTime(text);
  if (!f) return Fail(f.error());
  // ParseDateTime guarantees at least 19 characters, so this substr is in range.
  std::string_view rest = text.substr(19);
  int64_t ns = 0;
  if (!rest.empty() && rest[0] == '.') {
    // n counts the dot plus its digits; a second dot or a comma stays in rest and then fails as a
    // zone.
    size_t n = 1;
    while (n < rest.size() && IsDigit(rest[n])) ++n;
    const size_t count = n - 1;
    if (count == 0) return Fail(Bad(text, "fração de segundo sem dígitos"));
    if (count > 9) return Fail(Bad(text, "fração de segundo com mais de nove dígitos"));
    // Missing digits are padded to nine: ".25" reads as 250000000 ns.
    for (size_t i = 1; i <= 9; ++i) ns = ns * 10 + (i <= count ? rest[i] - '0' : 0);
    rest.remove_prefix(n);
  }
  // The zone must be all that remains, so trailing spaces, a NUL byte or a second zone fail in
  // ParseZone.
  auto offset = ParseZone(text, rest);
  if (!offset) return Fail(offset.error());

  const sys_days day{year_month_day{std::chrono::year(f->year), std::chrono::month(f->month),
                                    std::chrono::day(f->day)}};
  // Local fields minus the offset give UTC seconds: "1969-12-31T20:59:59-03:00" is -10801 + 10800
  // = -1.
  const int64_t secs = day.time_since_epoch().count() * int64_t{86400} + f->hour * 3600 +
                       f->minute * 60 + f->second - offset->count() * 60;
  // Whole seconds strictly inside the clock's range leave room for any fraction.
  using Duration = WallTime::duration;
  const int64_t lo = std::chrono::duration_cast<seconds>(Duration::min()).count();
  const int64_t hi = std::chrono::duration_cast<seconds>(Duration::max()).count();
  if (secs <= lo || secs >= hi) return Fail(Bad(text, "fora do intervalo representável"));
  return WallTime(std::chrono::duration_cast<Duration>(seconds(secs)) +
                   std::chrono::duration_cast<Duration>(nanoseconds(ns)));
}

}  // namespace quillmoor::base
