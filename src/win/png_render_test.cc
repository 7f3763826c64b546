#include "win/png_render.h"

#include <gtest/gtest.h>

namespace quillmoor::win {
namespace {

Image Solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  Image image{w, h, {}};
  for (int i = 0; i < w * h; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, a});
  return image;
}

// The pixel at (x, y) as #RRGGBB, checking the fourth byte is 255.
std::uint32_t At(const bitmap& bmp, int x, int y) {
  const std::uint8_t* p = bmp.pix.data() + (std::size_t(y) * bmp.w + x) * 4;
  EXPECT_EQ(p[3], 255) << x << "," << y;
  return std::uint32_t(p[2]) << 16 | p[1] << 8 | p[0];
}

TEST(FitIntoTest, KeepsAspectWithIntegerDivision) {
  struct Case {
    int iw, ih, width, height;
    Fit want;
  } cases[] = {
      {892, 194, 412, 52, {239, 52}},  // wide logo into a low box: full height
      {892, 194, 412, 200, {412, 89}},  // tall box: full width
      {185, 194, 100, 50, {47, 50}},
      {256, 256, 64, 64, {64, 64}},
      {400, 1, 10, 10, {10, 0}},  // too thin to show a row
  };
  for (const Case& c : cases) {
    const Fit f = FitInto(c.iw, c.ih, c.width, c.height);
    EXPECT_EQ(f.w, c.want.w) << c.iw << "x" << c.ih << " into " << c.width << "x" << c.height;
    EXPECT_EQ(f.h, c.want.h) << c.iw << "x" << c.ih << " into " << c.width << "x" << c.height;
  }
}

TEST(ComposeTest, WideLogoIsCentredWithBackgroundColumnsBothSides) {
  const bitmap bmp = Compose(Solid(892, 194, 0x47, 0x50, 0xB5, 255), 412, 52, Hex(0xFFFFFF));
  ASSERT_EQ(bmp.w, 412);
  ASSERT_EQ(bmp.h, 52);
  ASSERT_EQ(bmp.pix.size(), 412u * 52 * 4);
  for (int y : {0, 51}) {
    EXPECT_EQ(At(bmp, 0, y), 0xFFFFFFu);
    EXPECT_EQ(At(bmp, 85, y), 0xFFFFFFu);
    EXPECT_EQ(At(bmp, 86, y), 0x4750B5u);   // first logo column
    EXPECT_EQ(At(bmp, 324, y), 0x4750B5u);  // 86 + 239 − 1
    EXPECT_EQ(At(bmp, 325, y), 0xFFFFFFu);
    EXPECT_EQ(At(bmp, 411, y), 0xFFFFFFu);
  }
}

TEST(ComposeTest, TallImageIsCentredVertically) {
  // 2 × 4 into 4 × 8 fits 4 × 8 exactly; 4 × 2 into 4 × 8 fits 4 × 2 at row 3.
  const bitmap bmp = Compose(Solid(4, 2, 0, 0, 0, 255), 4, 8, Hex(0xFFFFFF));
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(At(bmp, 1, y), (y == 3 || y == 4) ? 0u : 0xFFFFFFu) << "row " << y;
  }
}

TEST(ComposeTest, AveragesPremultipliedThenCompositesTruncated) {
  // 2 × 2 into 1 × 1: red, blue, green opaque and a transparent white that must
  // add nothing to the colour but a quarter of no coverage.
  Image image{2, 2, {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 255, 0}};
  // Sums: each colour 65535 / 4 = 16383, alpha 3 × 65535 / 4 = 49151.
  // On black: 16383 / 257 = 63.7 -> 63. On white: 255 × 16384/65535 + 63.75 = 127.5 -> 127.
  EXPECT_EQ(At(Compose(image, 1, 1, Hex(0x000000)), 0, 0), 0x3F3F3Fu);
  EXPECT_EQ(At(Compose(image, 1, 1, Hex(0xFFFFFF)), 0, 0), 0x7F7F7Fu);
}

TEST(ComposeTest, BoxesTakeTheirOwnColumnsAndAtLeastOneRow) {
  // Grey levels 0, 100, 200, 250 in each row: two boxes of two columns.
  Image down{4, 2, {}};
  for (int y = 0; y < 2; ++y) {
    for (std::uint8_t v : {0, 100, 200, 250}) down.rgba.insert(down.rgba.end(), {v, v, v, 255});
  }
  const bitmap half = Compose(down, 2, 1, Hex(0x000000));
  EXPECT_EQ(At(half, 0, 0), 0x323232u);  // (0 + 100) / 2 = 50
  EXPECT_EQ(At(half, 1, 0), 0xE1E1E1u);  // (200 + 250) / 2 = 225

  // Enlarging: every output pixel takes the one source pixel.
  const bitmap up = Compose(Solid(1, 1, 9, 8, 7, 255), 3, 3, Hex(0xFFFFFF));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(At(up, x, y), 0x090807u);
  }
}

TEST(ComposeTest, ImageTooThinForARowLeavesBackground) {
  const bitmap bmp = Compose(Solid(400, 1, 0, 0, 0, 255), 10, 10, Hex(0x123456));
  for (int y = 0; y < 10; ++y) EXPECT_EQ(At(bmp, 5, y), 0x123456u);
}

TEST(DataHashTest, MiddleByteLengthAndLastByte) {
  const std::uint8_t data[] = {1, 2, 0xAB, 4, 0xCD};
  EXPECT_EQ(DataHash(data), (0xABull * 256) ^ (5ull << 20) ^ 0xCD);
  const std::uint8_t one[] = {7};
  EXPECT_EQ(DataHash(one), (7ull * 256) ^ (1ull << 20) ^ 7);
}

// A renderer whose decoder counts its calls and fails for data starting with 0.
struct CountingRenderer : ::testing::Test {
  int decodes = 0;
  PngRenderer renderer{[this](std::span<const std::uint8_t> data) -> std::optional<Image> {
    ++decodes;
    if (data[0] == 0) return std::nullopt;
    return Solid(4, 2, 10, 20, 30, 255);
  }};
};

TEST_F(CountingRenderer, SameRequestReturnsTheSameCachedBitmap) {
  const std::uint8_t data[] = {1, 2, 3};
  const bitmap* first = renderer.Render(data, 8, 4, Hex(0xFFFFFF));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(renderer.Render(data, 8, 4, Hex(0xFFFFFF)), first);
  // Another size or background is another bitmap, from the same decoded image.
  const bitmap* other = renderer.Render(data, 4, 2, Hex(0xFFFFFF));
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
  EXPECT_NE(renderer.Render(data, 8, 4, Hex(0x000000)), first);
  EXPECT_EQ(decodes, 1);
  EXPECT_EQ(other->w, 4);
  EXPECT_EQ(At(*other, 3, 1), 0x0A141Eu);
}

TEST_F(CountingRenderer, FailureIsNotCachedAndBadRequestsDecodeNothing) {
  const std::uint8_t bad[] = {0, 1};
  EXPECT_EQ(renderer.Render(bad, 8, 4, 0), nullptr);
  EXPECT_EQ(renderer.Render(bad, 8, 4, 0), nullptr);
  EXPECT_EQ(decodes, 2);

  const std::uint8_t good[] = {1};
  EXPECT_EQ(renderer.Render({}, 8, 4, 0), nullptr);
  EXPECT_EQ(renderer.Render(good, 0, 4, 0), nullptr);
  EXPECT_EQ(renderer.Render(good, 8, -1, 0), nullptr);
  EXPECT_EQ(decodes, 2);
}

TEST(PngRendererTest, DecodedImageShorterThanItsSizeIsRefused) {
  PngRenderer renderer{[](std::span<const std::uint8_t>) -> std::optional<Image> {
    return Image{4, 4, std::vector<std::uint8_t>(10)};
  }};
  const std::uint8_t data[] = {1};
  EXPECT_EQ(renderer.Render(data, 4, 4, 0), nullptr);
}

}  // namespace
}  // namespace quillmoor::win
