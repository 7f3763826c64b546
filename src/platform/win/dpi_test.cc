#include "platform/win/dpi.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace quillmoor::platform::win {
namespace {

TEST(DpiTest, TheProcessEndsUpDpiAware) {
  const DpiAwareness got = MakeDpiAware();
  EXPECT_NE(got, DpiAwareness::kUnaware);
  EXPECT_EQ(CurrentDpiAwareness(), got);
  EXPECT_TRUE(IsProcessDPIAware());
  // Already set: a second call keeps it and does not fail.
  EXPECT_EQ(MakeDpiAware(), got);
}

}  // namespace
}  // namespace quillmoor::platform::win
