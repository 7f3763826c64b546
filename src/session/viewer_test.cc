/*
 * Checks FormatSize at each unit boundary, including values just below a boundary that round up to
 * 1024 of the smaller unit.
 */
#include <gtest/gtest.h>

#include "session/viewer.h"

namespace quillmoor::session {
namespace {

TEST(FormatSizeTest, Ranges) {
  const struct {
    int64_t n;
    const char* want;
  } cases[] = {
      {0, "0 B"},           {1023, "1023 B"},           {1024, "1 KB"},
      {1048575, "1024 KB"}, {1048576, "1.0 MB"},        {1073741823, "1024.0 MB"},
      {1073741824, "1.0 GB"}, {1610612736, "1.5 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSize(c.n), c.want) << c.n;
}

}  // namespace
}  // namespace quillmoor::session
