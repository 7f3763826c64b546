#pragma once
// Line drawings of the icon-font glyphs the windows use, for systems without
// that font (Windows before 10, Wine): each glyph as polylines on a 16 × 16
// grid, y down, drawn with a round pen. Pure, built everywhere.

#include <string_view>
#include <vector>

namespace quillmoor::win {

struct GlyphPoint {
  float x = 0, y = 0;
};
using GlyphPolyline = std::vector<GlyphPoint>;

// The drawing of `code_point` (U+E711 close, U+E713 settings, U+E72C refresh,
// U+E770 device, U+E7F4 monitor, U+E8AB switch, U+E8C8 copy); empty for others.
std::vector<GlyphPolyline> GlyphShape(char32_t code_point);

// The code point of a text that is exactly one code point; 0 otherwise.
char32_t SingleCodePoint(std::string_view utf8);

// Where the 16 × 16 grid goes inside a rectangle: a centred square of at most
// `max_side` pixels, with the pen width in pixels (at least 1).
struct GlyphPlace {
  float left = 0, top = 0, unit = 0;  // pixel = left + x × unit
  int pen = 1;
};
GlyphPlace PlaceGlyph(int left, int top, int right, int bottom, int max_side);

}  // namespace quillmoor::win
