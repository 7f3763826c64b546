/*
 * Table tests of the input box geometry: line height from font metrics, then client placement
 * across frame sizes, offsets, DPI and degenerate frames, each case named on failure.
 */
#include "win/input_box_layout.h"

#include <gtest/gtest.h>

namespace quillmoor::win {
namespace {

// Heights below 6, including 0, fall back to 18, while 6 already gets the +2, giving 8.
TEST(InputLineHeight, FontHeightPlusTwoOrFallback) {
  struct Case {
    std::optional<int> metric;
    int want;
  } cases[] = {
      {std::nullopt, 18},  // no device context
      {0, 18},
      {5, 18},             // unusably small font
      {6, 8},
      {16, 18},
      {30, 32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InputLineHeight(c.metric), c.want) << (c.metric ? *c.metric : -1);
  }
}

// For example, in the 150 % case the pad is 8 × 144 / 96 = 12, top is (40 - 26) / 2 = 7 and bottom
// is 7 + 26 = 33.
TEST(InputClientArea, CentresOneLineInsideTheFrame) {
  struct Case {
    const char* name;
    Box frame;
    int line_h, dpi;
    Box want;
  } cases[] = {
      {"tall frame", {0, 0, 200, 30}, 18, 96, {8, 6, 192, 24}},
      {"offset frame keeps origin", {10, 20, 210, 50}, 18, 96, {18, 26, 202, 44}},
      {"odd spare rounds down", {0, 0, 100, 25}, 18, 96, {8, 3, 92, 21}},
      {"line taller than frame: 1 px down, frame-2 high", {0, 0, 100, 16}, 18, 96, {8, 1, 92, 15}},
      {"line equal to frame", {0, 0, 100, 18}, 18, 96, {8, 1, 92, 17}},
      {"150 % scale pads 12", {0, 0, 200, 40}, 26, 144, {12, 7, 188, 33}},
      {"too narrow: right stays at left", {0, 0, 10, 30}, 18, 96, {8, 6, 8, 24}},
      {"1 px frame: empty height", {0, 0, 100, 1}, 18, 96, {8, 1, 92, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InputClientArea(c.frame, c.line_h, c.dpi), c.want) << c.name;
  }
}

}  // namespace
}  // namespace quillmoor::win
