#pragma once
// Identity and system sheet of the host, drive roots and the remote reboot.
// Stateless; any thread.

#include <string>
#include <vector>

#include "base/error.h"
#include "platform/platform.h"

namespace quillmoor::platform::win {

// Computer name, USERNAME and the Windows version text.
Info winInfo();
// The system sheet; every source fails silently (field left empty or 0).
SysInfo winSysInfo();
// Roots of the logical drives, "A:\" to "Z:\" in letter order.
std::vector<std::string> drives();
// Restarts Windows in 5 s, closing programs without asking.
// "não foi possível reiniciar: <output of shutdown>" on failure.
base::Status winReboot();
// USERNAME is "SYSTEM" or a machine account (ends with "$").
bool IsSystem();
// The user logged on at the console (from "query user"), or empty.
std::string activeUserName();
// A text value under HKEY_LOCAL_MACHINE from the 64-bit view, white space
// trimmed; empty on any failure.
std::string regString(const std::string& key, const std::string& value);
// "Windows 10 (build N)" and so on, from RtlGetVersion; empty when unavailable.
std::string windowsVersion();
// The value of an environment variable; empty when unset.
std::string envVar(const std::string& name);

}  // namespace quillmoor::platform::win
