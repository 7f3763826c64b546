/*
 * Builds the plain-text system sheet from a SysInfo, along with the small formatters and parsers
 * that it and the Windows code use. TextAt writes one SheetLine per known fact in a fixed order
 * and skips empty facts, except for the processor and program lines. Sizes, percentages and uptime
 * all go through one snprintf helper.
 */
#include "platform/sysinfo_text.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "base/local_time.h"

namespace quillmoor::platform {
namespace {

constexpr std::size_t kLabelWidth = 17;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "Usuário:" is 9 bytes but
// 8 code points.
std::size_t CodePoints(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

template <typename... Args>
std::string Format(const char* fmt, Args... args) {
  char buf[256];
  // Output longer than 255 bytes is cut to what fits; an encoding error gives an empty string.
  const int n = std::snprintf(buf, sizeof buf, fmt, args...);
  return n < 0 ? std::string() : std::string(buf, std::min<std::size_t>(n, sizeof buf - 1));
}

std::string DiskValue(const Disk& d) {
  // Callers pass only disks with a nonzero Total. 5 GiB free of 100 gives 5% and the low-space
  // note; 10 of 100 gives 10% and no note.
  const double share = double(d.Free) * 100 / double(d.Total);
  return FormatGB(d.Free) + " livres de " + FormatGB(d.Total) + Format(" (%.0f%%)", share) +
         (share < 10 ? "  ⚠ pouco espaço" : "");
}

std::string BootValue(std::chrono::system_clock::time_point boot,
                      std::chrono::system_clock::time_point now) {
  const std::tm t = base::LocalCalendarTime(std::chrono::system_clock::to_time_t(boot));
  // tm_mon counts months from 0, hence the +1.
  return FormatUptime(now - boot) +
         Format("  (desde %02d/%02d %02d:%02d)", t.tm_mday, t.tm_mon + 1, t.tm_hour, t.tm_min);
}

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  // Empty or all-space text gives an empty view.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::string SheetLine(std::string_view label, std::string_view value) {
  std::string line(label);
  const std::size_t n = CodePoints(label);
  // Labels of 17 or more code points get no padding, only the single space; "Fabricante/modelo:"
  // has 18.
  if (n < kLabelWidth) line.append(kLabelWidth - n, ' ');
  line += ' ';
  line += value;
  line += "\r\n";
  return line;
}

std::string FormatGB(uint64_t bytes) {
  return Format("%.1f GB", double(bytes) / double(uint64_t{1} << 30));
}

std::string FormatUptime(std::chrono::system_clock::duration up) {
  // Truncates to whole minutes. 25 h 3 min is 1503 minutes, so h is 25 and d is 1, giving "1
  // dia(s) e 1h".
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(up).count();
  const long long h = minutes / 60;
  const long long d = h / 24;
  if (d == 0) return Format("%lldh%02lldmin", h, minutes % 60);
  return Format("%lld dia(s) e %lldh", d, h % 24);
}

std::string TextAt(const SysInfo& s, std::chrono::system_clock::time_point now) {
  std::string out;
  if (!s.Computer.empty()) out += SheetLine("Computador:", s.Computer);
  if (!s.User.empty()) out += SheetLine("Usuário:", s.User);
  if (!s.OS.empty()) out += SheetLine("Sistema:", s.OS);
  // Trimming turns a blank maker and model, such as "  " and " ", into an empty string, which
  // drops the line.
  const std::string maker(TrimSpace(s.Manufacturer + " " + s.Model));
  if (!maker.empty()) out += SheetLine("Fabricante/modelo:", maker);
  out += SheetLine("Processador:", s.CPU + Format(" (%d núcleos lógicos)", s.Cores));
  if (s.RAMTotal != 0) {
    // The share in use: 4 GiB free of 16 gives 75.
    const double used = 100 - double(s.RAMFree) * 100 / double(s.RAMTotal);
    out += SheetLine("Memória:", FormatGB(s.RAMTotal) + Format(" (%.0f%% em uso)", used));
  }
  for (const Disk& d : s.Disks) {
    if (d.Total != 0) out += SheetLine("Disco " + d.Name, DiskValue(d));
  }
  if (!s.IPs.empty()) {
    std::string ips;
    for (const auto& ip : s.IPs) ips += (ips.empty() ? "" : ", ") + ip;
    out += SheetLine("IP na rede:", ips);
  }
  // A default time point means no boot time is known, so the line is left out.
  if (s.Boot != std::chrono::system_clock::time_point{}) {
    out += SheetLine("Ligado há:", BootValue(s.Boot, now));
  }
  out += SheetLine("Quillmoor:", s.Version + " · " +
                                     (s.Installed ? "instalado (acesso não assistido)"
                                                  : "portátil (aberto pelo usuário)"));
  return out;
}

std::string Text(const SysInfo& s) { return TextAt(s, std::chrono::system_clock::now()); }

std::string WindowsVersionText(unsigned major, unsigned minor, unsigned build) {
  // Major 10 covers both names; builds from 22000 on print as 11.
  if (major == 10) return Format("Windows %u (build %u)", build < 22000 ? 10u : 11u, build);
  return Format("Windows %u.%u (build %u)", major, minor, build);
}

bool IsSystemUserName(std::string_view user_name) {
  return user_name == "SYSTEM" || user_name.ends_with('$');
}

std::string ConsoleUserFromQuery(std::string_view output) {
  while (!output.empty()) {
    const auto eol = output.find('\n');
    std::string_view line = output.substr(0, eol);
    output = eol == std::string_view::npos ? std::string_view{} : output.substr(eol + 1);
    // The first line that contains "console" anywhere names the console session.
    if (line.find("console") == std::string_view::npos) continue;
    line = TrimSpace(line);
    // A leading '>' marks the session of the user running the query and is dropped before the name
    // is read.
    if (line.starts_with('>')) line.remove_prefix(1);
    line = TrimSpace(line);
    // The name is the first word, so a trailing '\r' from CR LF output is cut off with the rest.
    return std::string(line.substr(0, line.find_first_of(" \t\r\n\v\f")));
  }
  return {};
}

}  // namespace quillmoor::platform
