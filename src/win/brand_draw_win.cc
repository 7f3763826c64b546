/*
 * Draws built-in PNG images into GDI device contexts and picks the accent colour, both depending
 * on app::QuickMode. renderPNG hands the data to one shared PngRenderer built around DecodePng,
 * and drawPNG draws the bitmap it returns into a rectangle. brandColor and drawBrandMark use the
 * brand's colour and mark only in quick mode, and the program's own otherwise.
 */
#include <algorithm>

#include "app/modes.h"
#include "win/brand.h"
#include "win/draw.h"
#include "win/png_decode.h"
#include "win/theme.h"

namespace quillmoor::win {
namespace {

PngRenderer& Renderer() {
  // A function-local static, built on the first call and shared by every later one.
  static PngRenderer renderer(DecodePng);
  return renderer;
}

// Compares contents byte by byte, so two images count as the same only when their bytes match,
// whatever their addresses.
bool SameData(brand::Data a, brand::Data b) { return std::ranges::equal(a, b); }

}  // namespace

const bitmap* renderPNG(std::span<const std::uint8_t> data, int width, int height,
                        Color background) {
  return Renderer().Render(data, width, height, background);
}

void drawPNG(HDC dc, std::span<const std::uint8_t> data, const RECT& rect, Color background) {
  const int w = rect.right - rect.left;
  const int h = rect.bottom - rect.top;
  // A null bitmap draws nothing. smooth is false, so a bitmap whose size differs from rect is
  // stretched with COLORONCOLOR.
  if (const bitmap* bmp = renderPNG(data, w, h, background)) {
    DrawBGRA(dc, bmp->pix, bmp->w, bmp->h, false, rect);
  }
}

Color brandColor() {
  const brand::Rgb accent = brand::AccentRGB();
  // Falls back to kAccent whenever quick mode is off or the accent text does not parse.
  if (!app::QuickMode || !accent.ok) return kAccent;
  // Packs the channels as 0xRRGGBB for Hex: 0x47, 0x50, 0xB5 give 0x4750B5.
  return Hex(std::uint32_t(accent.r) << 16 | accent.g << 8 | accent.b);
}

void drawBrandMark(HDC dc, const RECT& rect) {
  // When the built-in brand logo is byte-identical to the default logo, the default logo is drawn
  // even in quick mode.
  const bool branded = app::QuickMode && !SameData(brand::BrandLogo(), brand::DefaultLogo());
  drawPNG(dc, branded ? brand::BrandMark() : brand::DefaultLogo(), rect, kSurface);
}

}  // namespace quillmoor::win
