/*
 * Tests the PNG header reader, the width-to-height rule and the accent parser, both on the
 * built-in images and on headers made by Header. Header writes only the 24 bytes PngSize reads, so
 * each failing case changes one thing: the signature, the length, or a zero side.
 */
#include "win/brand.h"

#include <vector>

#include <gtest/gtest.h>

namespace quillmoor::win::brand {
namespace {

TEST(BrandTest, BuiltInImagesHaveTheirSizes) {
  struct Case {
    Data png;
    int w, h;
    bool wide;
  } cases[] = {
      {DefaultLogo(), 256, 256, false},
      {BrandLogo(), 892, 194, true},
      {BrandMark(), 185, 194, false},
  };
  // Each built-in image must read and give its known size and wideness; the mark at 185 × 194 is
  // below 1.6 and so not wide.
  for (const Case& c : cases) {
    const auto size = PngSize(c.png);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->w, c.w);
    EXPECT_EQ(size->h, c.h);
    EXPECT_EQ(WideLogo(c.png), c.wide);
  }
  // Wide and LogoSize read the built-in brand logo.
  EXPECT_TRUE(Wide());
  EXPECT_EQ(LogoSize().w, 892);
  EXPECT_EQ(LogoSize().h, 194);
}

// A PNG signature and IHDR for w × h, without the rest of the file.
std::vector<std::uint8_t> Header(std::uint32_t w, std::uint32_t h) {
  // The signature, then the IHDR chunk length 13 and its type: sixteen bytes in all.
  std::vector<std::uint8_t> d = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
                                 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {w, h}) {
    // Shifts of 24, 16, 8 and 0 write each side most significant byte first: 300 gives 00 00 01
    // 2C.
    for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<std::uint8_t>(v >> s));
  }
  return d;
}

TEST(BrandTest, WideNeedsAReadableHeaderAndRatioOfAtLeast1Point6) {
  // 16 × 10 sits exactly on the rule (160 ≥ 160), while 15 × 10 falls just below it (150 < 160).
  EXPECT_TRUE(WideLogo(Header(16, 10)));
  EXPECT_FALSE(WideLogo(Header(15, 10)));
  // The ratio alone would pass here (160 ≥ 0); PngSize's zero check is what makes this false.
  EXPECT_FALSE(WideLogo(Header(16, 0)));
  std::vector<std::uint8_t> other_signature = Header(300, 100);
  other_signature[1] = 'X';
  EXPECT_FALSE(WideLogo(other_signature));
  std::vector<std::uint8_t> short_data = Header(300, 100);
  // One byte short of the 24 that PngSize needs.
  short_data.resize(23);
  EXPECT_FALSE(PngSize(short_data));
  EXPECT_FALSE(PngSize({}));
}

TEST(BrandTest, AccentParsesExactlySixHexDigits) {
  struct Case {
    std::string_view text;
    Rgb want;
  } cases[] = {
      {"4750B5", {0x47, 0x50, 0xB5, true}},
      {"0b7a75", {0x0B, 0x7A, 0x75, true}},
      {"4750B", {}},
      {"4750B5F", {}},
      {"#4750B", {}},
      {"4750G5", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const Rgb got = ParseAccent(c.text);
    // Failing cases must give zero channels as well as ok false.
    EXPECT_EQ(got.ok, c.want.ok) << c.text;
    EXPECT_EQ(got.r, c.want.r) << c.text;
    EXPECT_EQ(got.g, c.want.g) << c.text;
    EXPECT_EQ(got.b, c.want.b) << c.text;
  }
  EXPECT_TRUE(AccentRGB().ok);
  EXPECT_EQ(AccentRGB().b, 0xB5);
}

}  // namespace
}  // namespace quillmoor::win::brand
