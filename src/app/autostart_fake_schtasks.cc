// A stand-in for the system's schtasks tool, for the autostart tests.
//
// It keeps its tasks as files "task-<name>" in the folder named by the
// environment variable QM_FAKE_SCHTASKS_DIR and appends every call to
// "calls.txt" there: one argument per line (UTF-8), an empty line after the call.
// Files in that folder steer it: "fail-create" makes /Create exit with 1, "hang"
// makes every call sleep for a minute before it acts.
// Exit codes as the real tool's: 0 success, 1 failure (no such task), 2 unknown
// command.
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/win/handle.h"
#include "base/win/wide.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::wstring> Arguments() {
  int argc = 0;
  const quillmoor::base::win::UniqueLocal<wchar_t*> argv(
      CommandLineToArgvW(GetCommandLineW(), &argc));
  std::vector<std::wstring> args;
  for (int i = 1; argv && i < argc; ++i) args.emplace_back(argv.get()[i]);
  return args;
}

void Record(const fs::path& dir, const std::vector<std::wstring>& args) {
  std::ofstream log(dir / L"calls.txt", std::ios::app | std::ios::binary);
  for (const auto& a : args) log << quillmoor::base::win::Narrow(a) << '\n';
  log << '\n';
}

// The value after the "/TN" switch.
std::wstring TaskName(const std::vector<std::wstring>& args) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == L"/TN") return args[i + 1];
  }
  return {};
}

int Act(const fs::path& dir, const std::vector<std::wstring>& args) {
  const fs::path task = dir / (L"task-" + TaskName(args));
  std::error_code ec;
  if (args.empty()) return 2;
  if (args[0] == L"/Create") {
    if (fs::exists(dir / L"fail-create", ec)) return 1;
    std::ofstream(task) << "task\n";
    return 0;
  }
  if (args[0] == L"/Query") return fs::exists(task, ec) ? 0 : 1;
  if (args[0] == L"/Delete") return fs::remove(task, ec) ? 0 : 1;
  return 2;
}

}  // namespace

int main() {
  wchar_t buf[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"QM_FAKE_SCHTASKS_DIR", buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 3;
  const fs::path dir(std::wstring(buf, n));
  const std::vector<std::wstring> args = Arguments();
  std::error_code ec;
  if (fs::exists(dir / L"hang", ec)) Sleep(60'000);
  Record(dir, args);
  return Act(dir, args);
}
