// The quoting of base/windows_args.h read back by the system's own splitter.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/win/handle.h"
#include "base/win/wide.h"
#include "base/windows_args.h"

namespace quillmoor::base {
namespace {

// Splits a line the way the system does and converts each piece back to UTF-8; when
// CommandLineToArgvW returns null, the result is empty.
std::vector<std::string> SplitBySystem(const std::string& line) {
  int argc = 0;
  const win::UniqueLocal<wchar_t*> argv(CommandLineToArgvW(win::Wide(line).c_str(), &argc));
  std::vector<std::string> out;
  for (int i = 0; argv && i < argc; ++i) out.push_back(win::Narrow(argv.get()[i]));
  return out;
}

TEST(WindowsArgsWinTest, SystemSplitsTheLineBackIntoTheArguments) {
  const std::vector<std::string> args = {
      "plain", "", "a b", "tab\there", "say \"hi\"", "a\\\"b", "\"", "dir\\ x\\",
      "C:\\Program Files\\\\", "C:\\dir\\", "\\\\server\\share", "olá mundo", "a\\\\\"\\\\"};
  // The system splitter returns the program as the first element, so the expected list starts with
  // it, quoted by WindowsCommandLine like the other arguments.
  std::vector<std::string> want = {"C:\\Program Files\\tool.exe"};
  want.insert(want.end(), args.begin(), args.end());
  EXPECT_EQ(SplitBySystem(WindowsCommandLine(want[0], args)), want);
}

}  // namespace
}  // namespace quillmoor::base
