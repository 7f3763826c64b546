/*
 * Reads the built-in PNGs' pixel size straight from their header bytes and turns the six-digit
 * accent text into an RGB triple. PngSize checks the eight-byte PNG signature and the IHDR chunk
 * type, then reads width and height as big-endian 32-bit numbers. WideLogo, Wide and LogoSize all
 * build on PngSize. ParseAccent feeds AccentRGB, and the three image getters only forward to the
 * images module.
 */
#include "win/brand.h"

#include <algorithm>
#include <array>

#include "win/images/images.h"

namespace quillmoor::win::brand {
namespace {

// The eight bytes every PNG file starts with; PngSize compares them with the data's first eight
// bytes.
constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t BigEndian32(Data d) {
  // Most significant byte first, as PNG stores numbers: bytes 00 00 03 7C give 892. d must hold at
  // least four bytes.
  return std::uint32_t(d[0]) << 24 | std::uint32_t(d[1]) << 16 | std::uint32_t(d[2]) << 8 | d[3];
}

// Gives the value 0 to 15 of one hex digit in either case, or -1 for any other character, which
// ParseAccent treats as failure.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Data DefaultLogo() { return images::DefaultLogoPng(); }
Data BrandLogo() { return images::BrandLogoPng(); }
Data BrandMark() { return images::BrandMarkPng(); }

// Byte layout read here: 0 to 7 signature, 8 to 11 chunk length, 12 to 15 chunk type, 16 to 19
// width, 20 to 23 height, hence the 24-byte minimum.
std::optional<Size> PngSize(Data png) {
  // Signature, then the IHDR chunk: length, type, width, height.
  if (png.size() < 24 || !std::equal(kSignature.begin(), kSignature.end(), png.begin())) {
    return std::nullopt;
  }
  if (!std::equal(png.begin() + 12, png.begin() + 16, "IHDR")) return std::nullopt;
  const std::uint32_t w = BigEndian32(png.subspan(16, 4));
  const std::uint32_t h = BigEndian32(png.subspan(20, 4));
  // Zero sides are refused, and so are values above 0x7FFFFFFF, which would not fit the int fields
  // of Size.
  if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return std::nullopt;
  return Size{static_cast<int>(w), static_cast<int>(h)};
}

bool WideLogo(Data png) {
  const std::optional<Size> size = PngSize(png);
  // Tests w/h at least 1.6 as w times 10 at least h times 16 in 64-bit integers, with no floating
  // point and no overflow: 892 × 194 gives 8920 ≥ 3104 (wide), 185 × 194 gives 1850 < 3104 (not
  // wide). An unreadable header counts as not wide.
  return size && size->w * 10LL >= size->h * 16LL;
}

Rgb ParseAccent(std::string_view text) {
  // Any length but exactly six, such as a leading '#', gives the default Rgb with ok false.
  if (text.size() != 6) return {};
  int v[6];
  for (int i = 0; i < 6; ++i) {
    v[i] = HexDigit(text[i]);
    if (v[i] < 0) return {};
  }
  // Each pair of digits makes one byte, the high digit times 16: "4750B5" gives 0x47, 0x50, 0xB5.
  return {static_cast<std::uint8_t>(v[0] * 16 + v[1]), static_cast<std::uint8_t>(v[2] * 16 + v[3]),
          static_cast<std::uint8_t>(v[4] * 16 + v[5]), true};
}

bool Wide() { return WideLogo(BrandLogo()); }

Size LogoSize() { return PngSize(BrandLogo()).value_or(Size{1, 1}); }

Rgb AccentRGB() { return ParseAccent(kAccentText); }

}  // namespace quillmoor::win::brand
