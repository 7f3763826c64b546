/*
 * Runs Process on either system with one shell command that writes "out" to standard output,
 * writes "err" to standard error and exits with 3, and with a program that waits on its input. The
 * tests check stream merging and separation, exit codes before and after Kill, and the error for a
 * program that cannot start.
 */
#include "base/process.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmoor::base {
namespace {

#ifdef _WIN32
// For cmd, & separates the commands and 1>&2 sends the second echo to standard error.
const ProcessSpec kOutThenErrExit3{.program = "cmd", .args = {"/c", "echo out& echo err 1>&2& exit 3"}};
const ProcessSpec kReadsStdin{.program = "cmd", .args = {}};
// 1 is the exit code that Kill passes to TerminateJobObject; 128 + 9 follows from StatusCode in
// the POSIX version.
constexpr uint32_t kKilledCode = 1;
#else
const ProcessSpec kOutThenErrExit3{.program = "sh", .args = {"-c", "echo out; echo err 1>&2; exit 3"}};
const ProcessSpec kReadsStdin{.program = "cat", .args = {}};
constexpr uint32_t kKilledCode = 128 + 9;  // SIGKILL
#endif

// Everything the child writes to `which` until the end of the stream.
std::string ReadAll(Process& p, Process::Output which) {
  std::string all;
  uint8_t buf[256];
  // Stops after 1000 reads of up to 256 bytes, so a stream that never ends cannot loop forever.
  for (int i = 0; i < 1000; ++i) {
    auto n = p.ReadOutput(which, buf, After(seconds(20)));
    if (!n) {
      // Any error other than ErrEOF fails the test, including a timeout.
      EXPECT_TRUE(n.error().Is(ErrEOF)) << n.error().Text();
      break;
    }
    all.append(reinterpret_cast<const char*>(buf), *n);
  }
  return all;
}

TEST(ProcessTest, MergedStandardErrorFollowsStandardOutputAndExitCodeIsKept) {
  ProcessSpec spec = kOutThenErrExit3;
  spec.merge_stderr = true;
  auto p = Process::Start(spec);
  ASSERT_TRUE(p) << p.error().Text();
  const std::string out = ReadAll(**p, Process::Output::kStdout);
  const auto at_out = out.find("out"), at_err = out.find("err");
  ASSERT_NE(at_out, std::string::npos) << out;
  ASSERT_NE(at_err, std::string::npos) << out;
  // The order holds only because both writes share one pipe when the streams are merged.
  EXPECT_LT(at_out, at_err) << out;
  EXPECT_EQ(ReadAll(**p, Process::Output::kStderr), "");
  ASSERT_TRUE((*p)->Wait(After(seconds(20))));
  EXPECT_EQ((*p)->ExitCode(), 3u);
}

TEST(ProcessTest, SeparateStreamsByDefault) {
  auto p = Process::Start(kOutThenErrExit3);
  ASSERT_TRUE(p) << p.error().Text();
  const std::string out = ReadAll(**p, Process::Output::kStdout);
  const std::string err = ReadAll(**p, Process::Output::kStderr);
  EXPECT_NE(out.find("out"), std::string::npos) << out;
  EXPECT_EQ(out.find("err"), std::string::npos) << out;
  EXPECT_NE(err.find("err"), std::string::npos) << err;
}

TEST(ProcessTest, NoExitCodeWhileRunningThenTheKillsCode) {
  auto p = Process::Start(kReadsStdin);
  ASSERT_TRUE(p) << p.error().Text();
  // The standard input pipe stays open, so the child keeps waiting and has no exit code yet.
  EXPECT_EQ((*p)->ExitCode(), std::nullopt);
  (*p)->Kill();
  ASSERT_TRUE((*p)->Wait(After(seconds(20))));
  EXPECT_EQ((*p)->ExitCode(), kKilledCode);
}

TEST(ProcessTest, ProgramThatCannotStartIsNamedInTheError) {
  // The name is passed to the error text on both systems: Spawn adds it as a "name: " prefix on
  // POSIX.
  auto p = Process::Start({.program = "quillmoor-no-such-program"});
  ASSERT_FALSE(p);
  EXPECT_NE(p.error().Text().find("quillmoor-no-such-program: "), std::string::npos)
      << p.error().Text();
}

}  // namespace
}  // namespace quillmoor::base
