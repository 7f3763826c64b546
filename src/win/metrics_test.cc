#include "win/metrics.h"

#include <gtest/gtest.h>

namespace quillmoor::win {
namespace {

TEST(MetricsTest, FontHeightIsNegativeWholePixels) {
  struct Case {
    int points, dpi, want;
  } cases[] = {
      {10, 96, -13},   // 13.33 truncated
      {10, 0, -13},    // 0 counts as 96
      {9, 96, -12},
      {22, 96, -29},   // 29.33
      {10, 144, -20},
      {17, 120, -28},  // 28.33
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FontHeight(c.points, c.dpi), c.want) << c.points << "pt at " << c.dpi;
  }
}

TEST(MetricsTest, ScaleRoundsToNearestPixel) {
  EXPECT_DOUBLE_EQ(ScaleFactor(0), 1.0);
  EXPECT_DOUBLE_EQ(ScaleFactor(144), 1.5);
  EXPECT_EQ(Scaled(8, ScaleFactor(120)), 10);
  EXPECT_EQ(Scaled(3, 1.5), 5);  // 4.5 rounds away from zero
  EXPECT_EQ(Scaled(7, 1.25), 9);  // 8.75
}

}  // namespace
}  // namespace quillmoor::win
