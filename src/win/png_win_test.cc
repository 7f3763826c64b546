/*
 * Tests WIC decoding and PNG drawing against the built-in brand images. Each image decodes at its
 * known size in RGBA order, and damaged bytes fail. renderPNG centres the wide logo and returns
 * one cached pointer per size and background. drawPNG copies the rendered bitmap one to one into
 * its rectangle and draws nothing for data that does not decode. The brand colour and mark follow
 * app::QuickMode.
 */
#include <vector>

#include <gtest/gtest.h>

#include "app/modes.h"
#include "win/brand.h"
#include "win/png_decode.h"
#include "win/testing_canvas.h"
#include "win/theme.h"

namespace quillmoor::win {
namespace {

constexpr Color kWhite = Hex(0xFFFFFF);
constexpr Color kBrand = Hex(0x4750B5);

Color PixelOf(const bitmap& bmp, int x, int y) {
  const std::uint8_t* p = bmp.pix.data() + (std::size_t(y) * bmp.w + x) * 4;
  // Bytes 2, 1 and 0 are red, green and blue in the bitmap's blue-first layout.
  return Hex(std::uint32_t(p[2]) << 16 | p[1] << 8 | p[0]);
}

TEST(DecodePngTest, BuiltInImagesDecodeAtTheirSizes) {
  struct Case {
    brand::Data png;
    int w, h;
  } cases[] = {{brand::DefaultLogo(), 256, 256}, {brand::BrandLogo(), 892, 194},
               {brand::BrandMark(), 185, 194}};
  for (const Case& c : cases) {
    const auto image = DecodePng(c.png);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->w, c.w);
    EXPECT_EQ(image->h, c.h);
  }
  // The mark's centre column near the top is its blue tile, opaque, in RGBA order.
  const auto mark = DecodePng(brand::BrandMark());
  // Row 20, column 185 / 2 = 92, four bytes per pixel.
  const std::uint8_t* p = mark->rgba.data() + (std::size_t(20) * 185 + 92) * 4;
  EXPECT_EQ(p[0], 0x47);
  EXPECT_EQ(p[1], 0x50);
  EXPECT_EQ(p[2], 0xB5);
  EXPECT_EQ(p[3], 0xFF);
  // Corners are transparent.
  EXPECT_EQ(mark->rgba[3], 0);
}

TEST(DecodePngTest, DamagedDataDoesNotDecode) {
  const brand::Data logo = brand::DefaultLogo();
  // Three damaged inputs: the first half of the logo, 300 repeated bytes, and the logo's first 33
  // bytes.
  std::vector<std::uint8_t> cut(logo.begin(), logo.begin() + logo.size() / 2);
  std::vector<std::uint8_t> garbage(300, 0x5A);
  std::vector<std::uint8_t> header_only(logo.begin(), logo.begin() + 33);
  for (const auto& data : {cut, garbage, header_only}) EXPECT_FALSE(DecodePng(data));
  // An empty span is refused before any WIC call.
  EXPECT_FALSE(DecodePng({}));
}

TEST(RenderPngTest, WideLogoIntoLowBoxIsCentredAndCached) {
  const bitmap* bmp = renderPNG(brand::BrandLogo(), 412, 52, kWhite);
  ASSERT_NE(bmp, nullptr);
  ASSERT_EQ(bmp->w, 412);
  ASSERT_EQ(bmp->h, 52);
  // 239 × 52 logo from column 86: background both sides, the mark's blue just
  // inside its left edge at mid height.
  for (int x : {0, 85, 325, 411}) EXPECT_EQ(PixelOf(*bmp, x, 26), kWhite) << x;
  // Column 91 lies five pixels inside the fitted logo, which starts at column 86.
  EXPECT_EQ(PixelOf(*bmp, 86 + 5, 26), kBrand);
  // The cache hands back the same pointer, while a different background is a different key and a
  // new bitmap.
  EXPECT_EQ(renderPNG(brand::BrandLogo(), 412, 52, kWhite), bmp);
  EXPECT_NE(renderPNG(brand::BrandLogo(), 412, 52, Hex(0x000000)), bmp);
}

TEST(DrawPngTest, DrawsOneToOneAndNothingForDamagedData) {
  Canvas c(300, 120, Hex(0x000000));
  drawPNG(c.dc(), brand::DefaultLogo(), RECT{10, 10, 110, 110}, kWhite);
  // Comparing the canvas with renderPNG at the rectangle's own size shows drawPNG copies pixels
  // without further scaling. Column 110 is outside the right edge because the rectangle's right
  // bound is exclusive.
  const bitmap* bmp = renderPNG(brand::DefaultLogo(), 100, 100, kWhite);
  ASSERT_NE(bmp, nullptr);
  for (auto [x, y] : {std::pair{0, 0}, {50, 50}, {3, 50}, {99, 99}, {20, 70}}) {
    EXPECT_EQ(c.At(10 + x, 10 + y), PixelOf(*bmp, x, y)) << x << "," << y;
  }
  EXPECT_EQ(c.At(0, 0), Hex(0x000000));
  EXPECT_EQ(c.At(110, 50), Hex(0x000000));

  const std::vector<std::uint8_t> garbage(64, 0x33);
  drawPNG(c.dc(), garbage, RECT{150, 10, 250, 110}, kWhite);
  // No pixel changed from black means the undecodable data drew nothing.
  EXPECT_EQ(c.CountNot(RECT{150, 10, 250, 110}, Hex(0x000000)), 0);
}

TEST(BrandDrawTest, QuickModeUsesTheBrandColourAndMark) {
  // The global flag is saved and restored before any check, so later tests see its prior value.
  const bool was = app::QuickMode;
  app::QuickMode = false;
  EXPECT_EQ(brandColor(), kAccent);
  Canvas plain(200, 200, Hex(0x000000));
  drawBrandMark(plain.dc(), RECT{0, 0, 185, 194});
  app::QuickMode = true;
  EXPECT_EQ(brandColor(), kBrand);
  Canvas quick(200, 200, Hex(0x000000));
  drawBrandMark(quick.dc(), RECT{0, 0, 185, 194});
  app::QuickMode = was;
  // Left edge at mid height: the default logo's teal tile, or the mark's blue.
  EXPECT_EQ(plain.At(8, 97), kAccent);
  EXPECT_EQ(quick.At(8, 97), kBrand);
  // Transparent corners show the surface colour.
  EXPECT_EQ(quick.At(0, 0), kSurface);
}

}  // namespace
}  // namespace quillmoor::win
