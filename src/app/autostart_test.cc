/*
 * Table tests for the pure string builders, which touch neither the registry nor the task tool.
 * They cover how CommandLine quotes the path and passes the argument text through. They also pin
 * the exact argument vectors for creating, querying and deleting a task, including their element
 * counts and positions.
 */
#include "app/autostart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmoor::app::autostart {
namespace {

TEST(AutostartCommandLine, QuotesThePathAndAppendsArguments) {
  struct Case {
    const char* exe;
    const char* args;
    const char* want;
  };
  const Case cases[] = {
      {R"(C:\Quillmoor\quillmoor.exe)", "--tray", R"("C:\Quillmoor\quillmoor.exe" --tray)"},
      // An empty argument text ends the line with the closing quote.
      {R"(C:\Quillmoor\quillmoor.exe)", "", R"("C:\Quillmoor\quillmoor.exe")"},
      {R"(C:\Program Files\Quillmoor Ação\quillmoor.exe)", "--resume",
       R"("C:\Program Files\Quillmoor Ação\quillmoor.exe" --resume)"},
      // The argument text is taken as it is, spaces and all.
      {R"(C:\Program Files\q.exe)", "--a  \"b c\"", R"("C:\Program Files\q.exe" --a  "b c")"},
  };
  // Streaming exe and args into the failure message names the case that failed.
  for (const Case& c : cases) {
    EXPECT_EQ(CommandLine(c.exe, c.args), c.want) << c.exe << " | " << c.args;
  }
}

TEST(AutostartTaskArgs, CreateQueryAndDelete) {
  const std::vector<std::string> want = {
      "/Create", "/F",
      "/TN",     "QuillmoorRetomar",
      "/TR",     R"("C:\Program Files\Quillmoor\quillmoor.exe" --resume)",
      "/SC",     "ONLOGON",
      "/RU",     R"(ESCRITORIO\maria)",
      "/IT",
      "/RL",     "HIGHEST"};
  EXPECT_EQ(CreateTaskArgs("QuillmoorRetomar", R"(C:\Program Files\Quillmoor\quillmoor.exe)",
                           "--resume", "ESCRITORIO", "maria"),
            want);

  // Even with an empty argument text and empty account parts, all 13 elements remain. Index 5 is
  // the value after /TR and index 9 the value after /RU.
  const auto no_args = CreateTaskArgs("Quillmoor", R"(C:\q.exe)", "", "", "");
  ASSERT_EQ(no_args.size(), 13u);
  EXPECT_EQ(no_args[5], R"("C:\q.exe")");
  EXPECT_EQ(no_args[9], "\\");  // both variables empty: just the backslash

  EXPECT_EQ(QueryTaskArgs("Quillmoor"), (std::vector<std::string>{"/Query", "/TN", "Quillmoor"}));
  EXPECT_EQ(DeleteTaskArgs("Quillmoor"),
            (std::vector<std::string>{"/Delete", "/F", "/TN", "Quillmoor"}));
}

}  // namespace
}  // namespace quillmoor::app::autostart
