#pragma once
// The plain-text system sheet and the small text rules behind the Windows system
// information: version text, system-account names, the console user in the
// output of "query user". Pure; built and tested on every platform.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quillmoor::platform {

// The sheet as aligned "label: value\r\n" lines, uptime measured to now.
std::string Text(const SysInfo& s);
// The same, measured to `now` (Boot is shown in the local time zone).
std::string TextAt(const SysInfo& s, std::chrono::system_clock::time_point now);

// "label" padded with spaces to 17 characters (code points, not bytes), then " ".
std::string SheetLine(std::string_view label, std::string_view value);
// "%dh%02dmin" below one day, "%d dia(s) e %dh" from one day on.
std::string FormatUptime(std::chrono::system_clock::duration up);
// bytes ÷ 2^30 as "%.1f GB".
std::string FormatGB(uint64_t bytes);

// "Windows 10 (build N)", "Windows 11 (build N)" from build 22000, or
// "Windows major.minor (build N)" for any other major version.
std::string WindowsVersionText(unsigned major, unsigned minor, unsigned build);

// USERNAME names the system account: exactly "SYSTEM" or ending with "$".
bool IsSystemUserName(std::string_view user_name);

// The console user's name in the output of "query user", or empty.
std::string ConsoleUserFromQuery(std::string_view output);

// `text` without leading and trailing white space.
std::string_view TrimSpace(std::string_view text);

}  // namespace quillmoor::platform
