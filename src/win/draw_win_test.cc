#include "win/draw.h"

#include <vector>

#include <gtest/gtest.h>

#include "base/testing/under_wine.h"
#include "win/testing_canvas.h"

namespace quillmoor::win {
namespace {

constexpr Color kWhite = Hex(0xFFFFFF);
constexpr Color kFill = Hex(0x0B7A75);
constexpr Color kEdge = Hex(0xC62828);

TEST(DrawTest, FillCoversExactlyTheRectangle) {
  Canvas c(40, 40, kWhite);
  Fill(c.dc(), RECT{5, 6, 15, 16}, kFill);
  EXPECT_EQ(c.CountNot(RECT{5, 6, 15, 16}, kFill), 0);
  EXPECT_EQ(c.At(15, 10), kWhite);
  EXPECT_EQ(c.At(10, 16), kWhite);
  EXPECT_EQ(c.At(4, 10), kWhite);
}

TEST(DrawTest, RoundRectWithoutBorderCoversLastRowAndColumn) {
  Canvas c(40, 40, kWhite);
  RoundRect(c.dc(), RECT{10, 10, 30, 30}, 6, kFill, kNoBorder);
  // Mid-edges: the first and last column and row are filled.
  EXPECT_EQ(c.At(29, 20), kFill);
  EXPECT_EQ(c.At(20, 29), kFill);
  EXPECT_EQ(c.At(10, 20), kFill);
  EXPECT_EQ(c.At(20, 10), kFill);
  EXPECT_EQ(c.At(9, 20), kWhite);
  EXPECT_EQ(c.At(20, 9), kWhite);
  EXPECT_EQ(c.At(10, 10), kWhite);  // a rounded corner
  // Windows leaves out the right column and bottom row of a shape drawn without a
  // pen, which the one-pixel growth gives back. Wine 8 fills them, so there the
  // grown shape reaches one pixel further (which also shows the growth happened);
  // only Windows shows the exact edge.
  const Color beyond = base::testing::UnderWine() ? kFill : kWhite;
  EXPECT_EQ(c.At(30, 20), beyond);
  EXPECT_EQ(c.At(20, 30), beyond);
}

TEST(DrawTest, RoundRectWithBorderDrawsOnePixelEdgeInsideTheRectangle) {
  Canvas c(40, 40, kWhite);
  RoundRect(c.dc(), RECT{10, 10, 30, 30}, 6, kFill, kEdge);
  EXPECT_EQ(c.At(10, 20), kEdge);
  EXPECT_EQ(c.At(29, 20), kEdge);
  EXPECT_EQ(c.At(20, 29), kEdge);
  EXPECT_EQ(c.At(11, 20), kFill);
  EXPECT_EQ(c.At(28, 20), kFill);
  EXPECT_EQ(c.At(30, 20), kWhite);
}

TEST(DrawTest, CircleSpansRadiusOnBothSidesOfItsCentre) {
  Canvas c(40, 40, kWhite);
  Circle(c.dc(), 20, 20, 5, kFill);
  for (auto [x, y] : {std::pair{20, 20}, {15, 20}, {25, 20}, {20, 15}, {20, 25}}) {
    EXPECT_EQ(c.At(x, y), kFill) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{14, 20}, {26, 20}, {20, 26}, {15, 15}}) {
    EXPECT_EQ(c.At(x, y), kWhite) << x << "," << y;
  }
}

// A 4 × 2 BGRA picture with a distinct colour per pixel.
std::vector<std::uint8_t> Picture() {
  std::vector<std::uint8_t> pix;
  for (int i = 0; i < 8; ++i) {
    pix.insert(pix.end(), {std::uint8_t(i * 30), std::uint8_t(200 - i * 20), std::uint8_t(i * 7), 255});
  }
  return pix;
}

Color PixelOf(const std::vector<std::uint8_t>& pix, int i) {
  return Hex(std::uint32_t(pix[i * 4 + 2]) << 16 | pix[i * 4 + 1] << 8 | pix[i * 4]);
}

TEST(DrawBGRATest, SameSizeIsExactAndTopRowFirst) {
  Canvas c(20, 20, kWhite);
  const auto pix = Picture();
  DrawBGRA(c.dc(), pix, 4, 2, true, RECT{3, 5, 7, 7});
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(c.At(3 + x, 5 + y), PixelOf(pix, y * 4 + x));
  }
  EXPECT_EQ(c.At(7, 5), kWhite);
  EXPECT_EQ(c.At(3, 7), kWhite);
}

TEST(DrawBGRATest, StretchedWithoutSmoothingRepeatsPixels) {
  Canvas c(20, 20, kWhite);
  const auto pix = Picture();
  DrawBGRA(c.dc(), pix, 4, 2, false, RECT{0, 0, 8, 4});
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(c.At(x, y), PixelOf(pix, (y / 2) * 4 + x / 2));
  }
}

TEST(DrawBGRATest, ShortBufferOrEmptySizeDrawsNothing) {
  Canvas c(20, 20, kWhite);
  auto pix = Picture();
  pix.pop_back();
  struct Case {
    int w, h;
  } cases[] = {{4, 2}, {0, 2}, {4, 0}, {-4, 2}, {4, -2}};
  for (const Case& k : cases) {
    DrawBGRA(c.dc(), pix, k.w, k.h, false, RECT{0, 0, 8, 4});
    EXPECT_EQ(c.CountNot(RECT{0, 0, 20, 20}, kWhite), 0) << k.w << "x" << k.h;
  }
}

TEST(FontTest, HeightWeightCharsetAndQuality) {
  struct Case {
    int points, dpi;
    bool semibold;
    LONG height, weight;
  } cases[] = {{10, 96, false, -13, 400}, {10, 0, true, -13, 600}, {22, 144, true, -44, 600}};
  for (const Case& k : cases) {
    HFONT font = Font("Segoe UI", k.points, k.semibold, k.dpi);
    ASSERT_NE(font, nullptr);
    LOGFONTW lf{};
    ASSERT_EQ(GetObjectW(font, sizeof lf, &lf), int(sizeof lf));
    EXPECT_EQ(lf.lfHeight, k.height);
    EXPECT_EQ(lf.lfWeight, k.weight);
    EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY);
    EXPECT_STREQ(lf.lfFaceName, L"Segoe UI");
    DeleteObject(font);
  }
}

// The ink's bounding box of `text` drawn by `draw` in black on white.
template <typename Draw>
RECT InkOf(Draw draw) {
  Canvas c(120, 40, kWhite);
  draw(c.dc());
  RECT ink{120, 40, 0, 0};
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 120; ++x) {
      if (c.At(x, y) == kWhite) continue;
      ink = {std::min<LONG>(ink.left, x), std::min<LONG>(ink.top, y), std::max<LONG>(ink.right, x + 1),
             std::max<LONG>(ink.bottom, y + 1)};
    }
  }
  return ink;
}

TEST(TextTest, AmpersandIsDrawnNotTakenAsAccelerator) {
  HFONT font = Font("Segoe UI", 12, false, 96);
  const RECT box{0, 0, 120, 40};
  const auto with_prefix = [&](UINT format) {
    return [&, format](HDC dc) {
      HGDIOBJ old = SelectObject(dc, font);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, 0);
      RECT r = box;
      DrawTextW(dc, L"&&&&", -1, &r, format);
      SelectObject(dc, old);
    };
  };
  const RECT text = InkOf([&](HDC dc) { Text(dc, "&&&&", box, font, 0, DT_LEFT | DT_TOP); });
  const RECT literal = InkOf(with_prefix(DT_LEFT | DT_TOP | DT_NOPREFIX));
  const RECT prefixed = InkOf(with_prefix(DT_LEFT | DT_TOP));  // shows "&&"
  EXPECT_EQ(text.right, literal.right);
  EXPECT_GT(text.right, prefixed.right);
  EXPECT_GT(text.right - text.left, 0);
  DeleteObject(font);
}

TEST(TextTest, DrawsInItsColourInsideItsRectangle) {
  Canvas c(120, 40, kWhite);
  HFONT font = Font("Segoe UI", 12, true, 96);
  Text(c.dc(), "Varnetis", RECT{10, 5, 110, 35}, font, kFill, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  int accent = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 120; ++x) accent += c.At(x, y) == kFill;
  }
  EXPECT_GT(accent, 20);
  EXPECT_EQ(c.CountNot(RECT{0, 0, 10, 40}, kWhite), 0);  // nothing left of the rectangle
  DeleteObject(font);
}

// Wine has no icon font: its glyphs are drawn as lines. Where the font exists
// (Windows 10 and later) the same calls draw the font's glyphs.
TEST(GlyphTest, CloseGlyphIsACrossCentredInItsRectangle) {
  HFONT font = Font("Segoe MDL2 Assets", 11, false, 96);
  Canvas c(60, 40, kWhite);
  const RECT box{10, 5, 50, 35};  // 40 × 30: the glyph's square is centred in it
  Glyph(c.dc(), "\xEE\x9C\x91", box, font, kFill);
  EXPECT_EQ(c.CountNot(RECT{0, 0, 60, 5}, kWhite), 0);
  EXPECT_EQ(c.CountNot(RECT{0, 35, 60, 40}, kWhite), 0);
  EXPECT_EQ(c.CountNot(RECT{0, 0, 10, 40}, kWhite), 0);
  EXPECT_EQ(c.CountNot(RECT{50, 0, 60, 40}, kWhite), 0);
  if (base::testing::UnderWine()) {
    EXPECT_EQ(c.At(30, 20), kFill) << "the centre of the cross";
    EXPECT_EQ(c.At(27, 17), kFill);  // both diagonals
    EXPECT_EQ(c.At(33, 17), kFill);
    EXPECT_EQ(c.At(30, 14), kWhite);  // between the arms
  }
  // A text that is not one known glyph is drawn as text: "A" leaves ink too.
  Canvas t(60, 40, kWhite);
  HFONT text_font = Font("Segoe UI", 12, false, 96);
  Glyph(t.dc(), "A", box, text_font, kFill);
  EXPECT_GT(t.CountNot(box, kWhite), 10);
  DeleteObject(text_font);
  DeleteObject(font);
}

TEST(IconTest, ProgramIconFromResourceOneAtBothSizes) {
  HICON big = AppIcon();
  ASSERT_NE(big, nullptr);
  EXPECT_NE(big, LoadIconW(nullptr, IDI_APPLICATION));
  HICON small = SmallAppIcon();
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(SmallAppIcon(), small);  // loaded once
  struct Case {
    HICON icon;
    int size;
  } cases[] = {{big, GetSystemMetrics(SM_CXICON)}, {small, GetSystemMetrics(SM_CXSMICON)}};
  for (const Case& k : cases) {
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(k.icon, &info));
    BITMAP bm{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, k.size);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
  // Drawn, the icon shows the logo's teal.
  Canvas c(64, 64, kWhite);
  DrawIconEx(c.dc(), 0, 0, big, 32, 32, 0, nullptr, DI_NORMAL);
  EXPECT_EQ(c.At(4, 16), Hex(0x0B7A75));
}

}  // namespace
}  // namespace quillmoor::win
