/*
 * Checks the fallback glyphs, the one-code-point test on UTF-8 texts, and PlaceGlyph's centring
 * and scaling, each as a loop over cases that reports the failing code point or input.
 */
#include "win/glyph_shape.h"

#include <gtest/gtest.h>

namespace quillmoor::win {
namespace {

TEST(GlyphShapeTest, EveryGlyphTheWindowsUseIsDrawnInsideItsGrid) {
  // Every listed glyph must be non-empty, made of lines of at least two points, and stay within
  // 0..16 on both axes.
  for (char32_t cp : {0xE711, 0xE713, 0xE72C, 0xE770, 0xE7F4, 0xE8AB, 0xE8C8}) {
    const auto shape = GlyphShape(cp);
    ASSERT_FALSE(shape.empty()) << std::hex << static_cast<unsigned>(cp);
    for (const auto& line : shape) {
      EXPECT_GE(line.size(), 2U) << std::hex << static_cast<unsigned>(cp);
      for (const GlyphPoint& p : line) {
        EXPECT_TRUE(p.x >= 0 && p.x <= 16 && p.y >= 0 && p.y <= 16)
            << std::hex << static_cast<unsigned>(cp) << std::dec << ": " << p.x << "," << p.y;
      }
    }
  }
  EXPECT_TRUE(GlyphShape(U'A').empty());
  EXPECT_TRUE(GlyphShape(0xE700).empty());
}

TEST(GlyphShapeTest, SingleCodePointOnlyForOneWholeCodePoint) {
  struct Case {
    std::string_view text;
    char32_t want;
  } cases[] = {
      {"\xEE\x9C\x91", 0xE711}, {"A", U'A'},           {"", 0},
      {"AB", 0},                {"\xEE\x9C", 0},        {"\xEE\x9C\x91x", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<unsigned>(SingleCodePoint(c.text)), static_cast<unsigned>(c.want)) << c.text;
  }
}

TEST(GlyphShapeTest, PlaceCentresASquareNoBiggerThanAsked) {
  // Side min(40, 20, 16) = 16, so unit 1. Left is 10 + (40 - 16) / 2 = 22 and top is 20 + (20 -
  // 16) / 2 = 22.
  GlyphPlace p = PlaceGlyph(10, 20, 50, 40, 16);  // 40 × 20, at most 16
  EXPECT_FLOAT_EQ(p.unit, 1);
  EXPECT_FLOAT_EQ(p.left, 22);
  EXPECT_FLOAT_EQ(p.top, 22);
  EXPECT_EQ(p.pen, 1);
  p = PlaceGlyph(0, 0, 64, 48, 32);  // twice the size: twice the pen
  EXPECT_FLOAT_EQ(p.unit, 2);
  EXPECT_FLOAT_EQ(p.left, 16);
  EXPECT_FLOAT_EQ(p.top, 8);
  EXPECT_EQ(p.pen, 2);
  // Side 8 gives unit 0.5, top (30 - 8) / 2 = 11, and pen round(0.55) = 1.
  p = PlaceGlyph(0, 0, 8, 30, 16);  // the narrow side wins
  EXPECT_FLOAT_EQ(p.unit, 0.5F);
  EXPECT_FLOAT_EQ(p.top, 11);
  EXPECT_EQ(p.pen, 1);
  // Both sides are -2, and the clamp makes the side 0.
  p = PlaceGlyph(5, 5, 3, 3, 16);  // an empty rectangle
  EXPECT_FLOAT_EQ(p.unit, 0);
}

}  // namespace
}  // namespace quillmoor::win
