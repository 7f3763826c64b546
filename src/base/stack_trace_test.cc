#include "base/stack_trace.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmoor::base {
namespace {

// A frame of its own, so that the trace has a known caller in this program.
[[gnu::noinline]] std::string TraceFromHere() { return CurrentStackTrace(); }

TEST(StackTrace, AddressesAreNamedByModuleAndOffset) {
  const auto in_program = reinterpret_cast<uintptr_t>(&TraceFromHere);
  const std::string text = CodeAddressText(in_program);
  EXPECT_TRUE(text.starts_with("base_test")) << text;
  EXPECT_NE(text.find("+0x"), std::string::npos) << text;
  // No module holds the first page.
  EXPECT_EQ(CodeAddressText(0x10), "0x10");
}

TEST(StackTrace, TraceHasOneLinePerFrameInThisProgram) {
  const std::string trace = TraceFromHere();
  ASSERT_TRUE(trace.ends_with("\n")) << trace;
  size_t lines = 0;
  for (char c : trace) lines += c == '\n';
  EXPECT_GE(lines, 3u) << trace;  // at least this test, its caller and gtest
  EXPECT_NE(trace.find("base_test"), std::string::npos) << trace;
}

}  // namespace
}  // namespace quillmoor::base
