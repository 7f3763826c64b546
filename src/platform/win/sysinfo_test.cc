/*
 * Tests the Windows system sheet, drive list, registry reader, system-account check and hidden
 * process runner against the live machine. They expect a fixed C: drive, a loopback address and a
 * version text starting with "Windows ", and some change process-wide state (USERNAME, the current
 * folder, a registry key) and put it back before returning.
 */
#include "platform/win/sysinfo.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "base/win/handle.h"
#include "base/win/wide.h"
#include "platform/sysinfo_text.h"
#include "platform/win/process.h"

namespace quillmoor::platform::win {
namespace {

TEST(SysInfoTest, InfoNamesTheComputerUserAndWindows) {
  const Info i = winInfo();
  EXPECT_FALSE(i.Host.empty());
  EXPECT_EQ(i.User, envVar("USERNAME"));
  EXPECT_TRUE(i.OS.starts_with("Windows ")) << i.OS;
  EXPECT_NE(i.OS.find("(build "), std::string::npos) << i.OS;
}

TEST(SysInfoTest, SheetIsFilledWhereTheSystemAnswers) {
  const SysInfo s = winSysInfo();
  // Prints the sheet so a run shows what the machine reported.
  std::printf("%s", Text(s).c_str());
  EXPECT_EQ(s.Computer, winInfo().Host);
  // OSText starts from windowsVersion and only appends, so winInfo's OS is a prefix of the
  // sheet's.
  EXPECT_TRUE(s.OS.starts_with(winInfo().OS)) << s.OS;
  EXPECT_FALSE(s.CPU.empty());
  EXPECT_GE(s.Cores, 1);
  EXPECT_GT(s.RAMTotal, 0u);
  EXPECT_LE(s.RAMFree, s.RAMTotal);
  const auto c = std::find_if(s.Disks.begin(), s.Disks.end(),
                              [](const Disk& d) { return d.Name == "C:"; });
  ASSERT_NE(c, s.Disks.end()) << "the fixed drive C: is listed";
  EXPECT_GT(c->Total, 0u);
  EXPECT_LE(c->Free, c->Total);
  EXPECT_NE(std::find(s.IPs.begin(), s.IPs.end(), "127.0.0.1"), s.IPs.end());
  EXPECT_LT(s.Boot, std::chrono::system_clock::now());
  EXPECT_GT(s.Boot, std::chrono::system_clock::time_point{});
  EXPECT_EQ(s.Installed, IsSystem());
  // winSysInfo does not set Version, so it stays empty.
  EXPECT_TRUE(s.Version.empty());
}

TEST(SysInfoTest, DrivesAreRootsInLetterOrder) {
  const auto roots = drives();
  ASSERT_FALSE(roots.empty());
  EXPECT_NE(std::find(roots.begin(), roots.end(), "C:\\"), roots.end());
  EXPECT_TRUE(std::is_sorted(roots.begin(), roots.end()));
  for (const auto& r : roots) {
    ASSERT_EQ(r.size(), 3u) << r;
    EXPECT_TRUE(r[0] >= 'A' && r[0] <= 'Z' && r[1] == ':' && r[2] == '\\') << r;
  }
}

TEST(SysInfoTest, RegistryTextIsTrimmedAndMissingIsEmpty) {
  const std::wstring key = L"SOFTWARE\\QuillmoorPlatformTest";
  {
    HKEY raw = nullptr;
    // KEY_WOW64_64KEY writes to the 64-bit view, the same one regString reads.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                              KEY_WRITE | KEY_WOW64_64KEY, nullptr, &raw, nullptr),
              ERROR_SUCCESS);
    // The handle closes at the end of this scope, before the reads below.
    const base::win::UniqueRegKey k(raw);
    const std::wstring padded = L"  Placa Mãe X  \t";
    RegSetValueExW(k.get(), L"Texto", 0, REG_SZ, reinterpret_cast<const BYTE*>(padded.c_str()),
                   DWORD((padded.size() + 1) * sizeof(wchar_t)));
    const DWORD number = 7;
    RegSetValueExW(k.get(), L"Numero", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
  }

  EXPECT_EQ(regString("SOFTWARE\\QuillmoorPlatformTest", "Texto"), "Placa Mãe X");
  // RRF_RT_REG_SZ refuses a REG_DWORD, so the read gives empty.
  EXPECT_EQ(regString("SOFTWARE\\QuillmoorPlatformTest", "Numero"), "") << "not text";
  EXPECT_EQ(regString("SOFTWARE\\QuillmoorPlatformTest", "Ausente"), "");
  EXPECT_EQ(regString("SOFTWARE\\NaoExiste", "Texto"), "");
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
  // A value every Windows has, read after the test key is removed.
  EXPECT_FALSE(regString("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductName").empty());
}

TEST(SysInfoTest, SystemAccountFollowsUsername) {
  const std::string saved = envVar("USERNAME");
  struct Case {
    const wchar_t* name;
    bool system;
  } cases[] = {{L"SYSTEM", true}, {L"PC-01$", true}, {L"ana", false}};
  for (const Case& c : cases) {
    // IsSystem reads USERNAME anew on each call, so changing the variable in this process is
    // enough.
    SetEnvironmentVariableW(L"USERNAME", c.name);
    EXPECT_EQ(IsSystem(), c.system) << base::win::Narrow(c.name);
  }
  // Restores the saved value so later tests see the real user.
  SetEnvironmentVariableW(L"USERNAME", base::win::Wide(saved).c_str());
}

TEST(ProcessTest, RunsHiddenAndCollectsOutputAndExitCode) {
  auto ok = RunHidden("cmd", {"/c", "echo olá mundo"});
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ(ok->exit_code, 0u);
  EXPECT_NE(ok->output.find("mundo"), std::string::npos) << ok->output;
  // The exit code of cmd comes back unchanged.
  auto code = RunHidden("cmd", {"/c", "exit 3"});
  ASSERT_TRUE(code);
  EXPECT_EQ(code->exit_code, 3u);
  // A program that cannot be started is an error, not an exit code.
  EXPECT_FALSE(RunHidden("quillmoor-no-such-tool", {}));
}

// The stand-in console tool built beside this test.
std::wstring FakeConsoleTool() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self, n);
  // Adding 1 to find_last_of keeps the trailing backslash, so the file name joins straight after
  // it.
  return dir.substr(0, dir.find_last_of(L'\\') + 1) + L"fake_console_tool.exe";
}

TEST(ProcessTest, ToolOutputIsConvertedFromTheConsoleCodePage) {
  auto run = RunHidden(base::win::Narrow(FakeConsoleTool()), {});
  ASSERT_TRUE(run) << run.error().Text();
  // The accented text is found only if the console output was converted to UTF-8.
  EXPECT_NE(run->output.find("você é já"), std::string::npos) << run->output;
  // The tool prints a query-user-like listing whose console user is "plantado".
  EXPECT_EQ(ConsoleUserFromQuery(run->output), "plantado");
}

TEST(ProcessTest, SystemToolsComeFromTheSystemFolder) {
  wchar_t sys[MAX_PATH];
  const UINT n = GetSystemDirectoryW(sys, MAX_PATH);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(SystemTool("shutdown.exe"), base::win::Narrow(std::wstring(sys, n)) + "\\shutdown.exe");

  // A "query.exe" planted in the current folder is not what runs.
  wchar_t dir[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, dir), 0u);
  // The process id in the folder name keeps parallel runs apart.
  const std::wstring planted = std::wstring(dir) + L"qm-planted-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(planted.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(FakeConsoleTool().c_str(), (planted + L"\\query.exe").c_str(), FALSE));
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  ASSERT_TRUE(SetCurrentDirectoryW(planted.c_str()));
  // activeUserName runs query.exe by its system-folder path, so the planted copy in the current
  // folder must not answer.
  const std::string user = activeUserName();
  // The current folder and planted files are put back before the check, so a failing expectation
  // leaves nothing behind.
  SetCurrentDirectoryW(saved);
  DeleteFileW((planted + L"\\query.exe").c_str());
  RemoveDirectoryW(planted.c_str());
  EXPECT_NE(user, "plantado");
}

}  // namespace
}  // namespace quillmoor::platform::win
