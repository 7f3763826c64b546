/*
 * Gathers the host's identity and system sheet from Win32 calls, the registry, environment
 * variables and the query.exe tool, and starts a reboot through shutdown.exe. winSysInfo fills
 * each SysInfo field from its own source, and a source that fails leaves its field at the default.
 * When USERNAME names the system account, the user reported is replaced with the console user read
 * from the query user output.
 */
#include "platform/win/sysinfo.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <chrono>

#include "platform/sysinfo_text.h"
#include "platform/win/process.h"
#include "base/win/wide.h"
#include "proto/local_ipv4s.h"

namespace quillmoor::platform::win {
namespace {

constexpr const char* kNoConsoleUser = "(ninguém conectado no Windows)";
constexpr const char* kRebootComment = "Reinício solicitado pelo suporte técnico (Quillmoor).";

std::string ComputerName() {
  wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
  // On failure the name is empty; on success n holds the length without the terminating zero.
  if (!GetComputerNameW(buf, &n)) return {};
  return base::win::Narrow(std::wstring_view(buf, n));
}

std::string OSText() {
  std::string os = windowsVersion();
  const std::string display = regString("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                        "DisplayVersion");
  const std::string edition = regString("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                        "EditionID");
  if (!display.empty()) os += " " + display;
  // With DisplayVersion "22H2" and EditionID "Professional" the version text gets " 22H2 ·
  // Professional" appended; a missing value drops only its part.
  if (!edition.empty()) os += " · " + edition;
  return os;
}

// Logical processors the process may run on.
int ProcessCores() {
  DWORD_PTR process_mask = 0, system_mask = 0;
  // A failed call or a zero mask falls back to the processor count of the whole system; a mask of
  // 0b1011 gives 3.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask) {
    return std::popcount(static_cast<uint64_t>(process_mask));
  }
  SYSTEM_INFO si{};
  GetSystemInfo(&si);
  return static_cast<int>(si.dwNumberOfProcessors);
}

std::vector<Disk> FixedDisks() {
  std::vector<Disk> disks;
  for (const std::string& root : drives()) {
    const std::wstring wroot = base::win::Wide(root);
    ULARGE_INTEGER avail{}, total{}, free{};
    // Removable, network and optical drives are skipped, as is any drive whose space cannot be
    // read.
    if (GetDriveTypeW(wroot.c_str()) != DRIVE_FIXED ||
        !GetDiskFreeSpaceExW(wroot.c_str(), &avail, &total, &free)) {
      continue;
    }
    // The trailing backslash is cut, so the root "C:\" is listed as "C:".
    disks.push_back(Disk{root.substr(0, root.size() - 1), total.QuadPart, free.QuadPart});
  }
  return disks;
}

}  // namespace

std::string envVar(const std::string& name) {
  const std::wstring wname = base::win::Wide(name);
  // With no buffer the call returns the size needed, terminating zero included; 0 is treated as
  // unset.
  const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring buf(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
  // The second call returns the length without the zero, so a result of n or more means the value
  // no longer fits; both cases give empty.
  if (got == 0 || got >= n) return {};
  buf.resize(got);
  return base::win::Narrow(buf);
}

std::string windowsVersion() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                  : nullptr;
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  // A missing ntdll, a missing RtlGetVersion or a nonzero status all give an empty text.
  if (!fn || fn(&v) != 0) return {};
  return WindowsVersionText(v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber);
}

static_assert(sizeof(OSVERSIONINFOW) == 276);

std::string regString(const std::string& key, const std::string& value) {
  wchar_t buf[512] = {};
  DWORD size = sizeof buf;
  const LSTATUS st = RegGetValueW(HKEY_LOCAL_MACHINE, base::win::Wide(key).c_str(), base::win::Wide(value).c_str(),
                                  RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buf, &size);
  if (st != ERROR_SUCCESS) return {};
  // size comes back in bytes; the unit count is capped at the buffer and wcsnlen stops at the
  // first zero, so the stored terminator is left out.
  const std::size_t units = std::min<std::size_t>(size / sizeof(wchar_t), 512);
  const std::string text = base::win::Narrow(std::wstring_view(buf, wcsnlen(buf, units)));
  return std::string(TrimSpace(text));
}

std::vector<std::string> drives() {
  std::vector<std::string> roots;
  const DWORD mask = GetLogicalDrives();
  // Bit i of the mask is drive letter 'A' + i; a mask of 0b1100 gives "C:\" and "D:\".
  for (int i = 0; i < 26; ++i) {
    if (mask & (1u << i)) roots.push_back(std::string(1, char('A' + i)) + ":\\");
  }
  return roots;
}

bool IsSystem() { return IsSystemUserName(envVar("USERNAME")); }

std::string activeUserName() {
  // Any failure to run the tool gives an empty name; ConsoleUserFromQuery picks the console
  // session's user from the listing.
  auto run = RunHidden(SystemTool("query.exe"), {"user"});
  if (!run) return {};
  return ConsoleUserFromQuery(run->output);
}

Info winInfo() { return Info{ComputerName(), envVar("USERNAME"), windowsVersion()}; }

SysInfo winSysInfo() {
  SysInfo s;
  s.Computer = ComputerName();
  s.User = envVar("USERNAME");
  s.OS = OSText();
  s.CPU = regString("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "ProcessorNameString");
  s.Manufacturer = regString("HARDWARE\\DESCRIPTION\\System\\BIOS", "SystemManufacturer");
  s.Model = regString("HARDWARE\\DESCRIPTION\\System\\BIOS", "SystemProductName");
  s.Cores = ProcessCores();
  s.IPs = proto::LocalIPv4s();
  MEMORYSTATUSEX mem{};
  mem.dwLength = sizeof mem;
  if (GlobalMemoryStatusEx(&mem)) {
    s.RAMTotal = mem.ullTotalPhys;
    s.RAMFree = mem.ullAvailPhys;
  }
  s.Disks = FixedDisks();
  // Boot is now minus the uptime; an uptime of 3 600 000 ms puts it one hour ago. A zero uptime
  // leaves Boot at its default.
  if (const ULONGLONG up = GetTickCount64(); up != 0) {
    s.Boot = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::system_clock::now() - std::chrono::milliseconds(up));
  }
  s.Installed = IsSystem();
  // Under the system account USERNAME names that account, so the console user is shown instead, or
  // kNoConsoleUser when nobody is logged on.
  if (s.Installed) {
    s.User = activeUserName();
    if (s.User.empty()) s.User = kNoConsoleUser;
  }
  return s;
}

base::Status winReboot() {
  // /r restarts, /t 5 waits five seconds, /f closes programs without asking, /c sets the comment
  // shown to the user.
  auto run = RunHidden(SystemTool("shutdown.exe"), {"/r", "/t", "5", "/f", "/c", kRebootComment});
  if (!run) return base::Fail("não foi possível reiniciar: " + run.error().Text());
  // A tool that ran but failed reports through its exit code, and its trimmed output becomes the
  // error text.
  if (run->exit_code != 0) {
    return base::Fail("não foi possível reiniciar: " + std::string(TrimSpace(run->output)));
  }
  return {};
}

}  // namespace quillmoor::platform::win
