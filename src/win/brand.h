#pragma once
// The brand this build is made for: its images, built into the program, and its
// colour. Pure, built everywhere.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quillmoor::win::brand {

using Data = std::span<const std::uint8_t>;

// The PNG files built into the program.
Data DefaultLogo();  // the program's own square logo, 256 × 256
Data BrandLogo();    // the firm's logo, 892 × 194 (wide)
Data BrandMark();    // the firm's mark, 185 × 194

// The firm's colour as RRGGBB.
inline constexpr std::string_view kAccentText = "4750B5";
// The brand name that titles and texts use.
inline constexpr std::string_view kName = "Varnetis";

struct Size {
  int w = 0;
  int h = 0;
};

// Width and height from a PNG's signature and IHDR chunk; nullopt when they do not
// read (short data, another signature, a zero size).
std::optional<Size> PngSize(Data png);

// True when `png`'s header reads and its width is at least 1.6 times its height.
bool WideLogo(Data png);

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool ok = false;
};

// (red, green, blue, true) when `text` is exactly six hexadecimal digits, else
// (0, 0, 0, false).
Rgb ParseAccent(std::string_view text);

// Of the built-in brand logo and accent text.
bool Wide();
Size LogoSize();  // (1, 1) when the header does not read
Rgb AccentRGB();

}  // namespace quillmoor::win::brand
