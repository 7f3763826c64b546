// The host's options and the command line registered for the restart after a
// remote reboot: the host must accept what it registers.
#include "apps/quillmoor/host_args.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace quillmoor::cli {
namespace {

// Parses `line` (words separated by spaces, as the registered command line
// carries them) the way main hands a subcommand its arguments.
std::optional<Args> ParseLine(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  return ParseHostArgs(static_cast<int>(argv.size()), argv.data());
}

TEST(HostArgsTest, TheRestartCommandLineIsOneTheHostAccepts) {
  const struct {
    const char* given;
    const char* registered;
  } cases[] = {
      {"host", "host --resume"},
      {"host --screen --allow", "host --screen --allow --resume"},
      {"host --synthetic --still --sessions 3 --keep-password",
       "host --synthetic --still --sessions 3 --keep-password --resume"},
      {"host --allow --resume", "host --allow --resume"},  // restarted once already
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    auto given = ParseLine(c.given);
    ASSERT_TRUE(given);
    const std::string registered = ResumeArgs(*given);
    EXPECT_EQ(registered, c.registered);
    auto again = ParseLine(registered);
    ASSERT_TRUE(again) << "the host refuses " << registered;
    EXPECT_TRUE(again->Has("resume"));
    EXPECT_EQ(ResumeArgs(*again), registered);
  }
}

TEST(HostArgsTest, RefusesWhatItDoesNotKnow) {
  for (const char* line : {"host --screen --synthetic", "host extra", "host --sessions",
                           "host --sessions muitas", "host --sessions -1", "host --other 1",
                           "host --password segredo"}) {
    EXPECT_FALSE(ParseLine(line)) << line;
  }
}

}  // namespace
}  // namespace quillmoor::cli
