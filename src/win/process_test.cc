// Behaviour across processes: the single-instance lock, and faults in handlers
// of a child process.

#include <gtest/gtest.h>

#include "win/testing/child_process.h"
#include "win/testing/ui_test.h"
#include "win/window.h"

namespace quillmoor::win {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string ChildCommand(const std::string& args) {
  return "\"" + testing::BesideThisProgram("win_test_child.exe") + "\" " + args;
}

// A child holding the lock `name` for `hold`; returns once it holds it.
std::optional<testing::Child> HoldInChild(const std::string& name, std::chrono::milliseconds hold) {
  const std::string event = testing::UniqueName("QuillmoorReady");
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, Str(event).c_str());
  if (ready == nullptr) return std::nullopt;
  auto child = testing::Child::Start(ChildCommand("hold " + name + " " + event + " " +
                                                  std::to_string(hold.count())));
  const bool held = child && WaitForSingleObject(ready, 20000) == WAIT_OBJECT_0;
  CloseHandle(ready);
  if (!held) return std::nullopt;
  return child;
}

TEST(SingleInstance, FirstHolderWins) {
  const std::string name = testing::UniqueName("QuillmoorInstance");
  EXPECT_TRUE(SingleInstance(name, 0ms));
  // Taken by this process now: a child gets false at once and says so (exit 3).
  auto result = testing::RunProcess(ChildCommand("hold " + name + " none 0"), 30s);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exit_code, 3u) << result->output;
}

TEST(SingleInstance, NoWaitAnswersFalseAtOnce) {
  const std::string name = testing::UniqueName("QuillmoorInstance");
  auto holder = HoldInChild(name, 10s);
  ASSERT_TRUE(holder) << "child did not take the lock";
  const auto start = Clock::now();
  EXPECT_FALSE(SingleInstance(name, 0ms));
  EXPECT_LT(Clock::now() - start, 2s);  // no retry pause: a stall here is a fault
}

TEST(SingleInstance, WaitingGetsTheLockWhenTheHolderExits) {
  const std::string name = testing::UniqueName("QuillmoorInstance");
  auto holder = HoldInChild(name, 1500ms);
  ASSERT_TRUE(holder) << "child did not take the lock";
  const auto start = Clock::now();
  EXPECT_TRUE(SingleInstance(name, 15s));
  const auto waited = Clock::now() - start;
  ASSERT_EQ(holder->Wait(5s), std::optional<DWORD>(0));
  EXPECT_GE(waited, 500ms);  // it did wait for the holder
  EXPECT_LT(waited, 10s);    // ... and not for the whole 15 s
}

// Wine shows a crash dialog for an unhandled exception unless told not to; the
// filter must end the process first, but a regression must not hang the test.
void NoCrashDialog() {
  const DWORD zero = 0;
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\WineDbg", L"ShowCrashDialog", REG_DWORD,
                  &zero, sizeof zero);
}

// An access violation inside a handler: the filter reports it through the
// panic handler with the faulting frame in the trace, and the process ends
// with the known exit code.
TEST(Fault, AccessViolationInHandlerEndsTheProcessWithAReport) {
  NoCrashDialog();
  auto result = testing::RunProcess(ChildCommand("fault"), 60s);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->timed_out) << result->output;
  EXPECT_EQ(result->exit_code, kFaultExitCode) << result->output;
  EXPECT_NE(result->output.find("PANIC structured exception 0xC0000005 at win_test_child.exe+0x"),
            std::string::npos)
      << result->output;
  const size_t trace = result->output.find("TRACE");
  ASSERT_NE(trace, std::string::npos) << result->output;
  EXPECT_NE(result->output.find("win_test_child.exe+0x", trace), std::string::npos)
      << result->output;
  EXPECT_EQ(result->output.find("SURVIVED"), std::string::npos) << result->output;
}

// The same handler throwing a C++ exception: contained, the process goes on.
TEST(Fault, CxxExceptionInHandlerIsContained) {
  auto result = testing::RunProcess(ChildCommand("throw"), 60s);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exit_code, 0u) << result->output;
  EXPECT_NE(result->output.find("PANIC handler failed"), std::string::npos) << result->output;
  EXPECT_NE(result->output.find("SURVIVED 0"), std::string::npos) << result->output;
}

}  // namespace
}  // namespace quillmoor::win
