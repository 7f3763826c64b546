#include "base/windows_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmoor::base {
namespace {

TEST(WindowsArgsTest, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"tab\there", "\"tab\there\""},
      {"line\nend", "\"line\nend\""},
      {"v\vtab", "\"v\vtab\""},
      // Backslashes not before a quote mean themselves.
      {"C:\\dir\\file.txt", "C:\\dir\\file.txt"},
      {"C:\\Program Files\\x", "\"C:\\Program Files\\x\""},
      // A quote inside is escaped; backslashes before it are doubled.
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"\"", "\"\\\"\""},
      // Trailing backslashes are doubled so the closing quote stays a quote.
      {"dir\\ x\\", "\"dir\\ x\\\\\""},
      {"C:\\Program Files\\\\", "\"C:\\Program Files\\\\\\\\\""},
      // Trailing backslashes without a reason to quote stay as they are.
      {"C:\\dir\\", "C:\\dir\\"},
      {"olá mundo", "\"olá mundo\""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteWindowsArg(c.in), c.out) << c.in;
}

TEST(WindowsArgsTest, CommandLineJoinsQuotedProgramAndArguments) {
  const std::vector<std::string> args = {"/c", "echo olá", ""};
  EXPECT_EQ(WindowsCommandLine("C:\\Program Files\\t.exe", args),
            "\"C:\\Program Files\\t.exe\" /c \"echo olá\" \"\"");
  EXPECT_EQ(WindowsCommandLine("cmd", {}), "cmd");
}

}  // namespace
}  // namespace quillmoor::base
