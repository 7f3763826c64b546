/*
 * Builds the fallback glyph drawings as polylines on the 16-unit grid and places that grid in a
 * pixel rectangle. GlyphShape switches on the code point, with Rect, Arc and the two shape
 * builders supplying repeated figures, and returns an empty list for unknown code points.
 * SingleCodePoint decides whether a text is one code point to look up, and PlaceGlyph gives the
 * origin, scale and pen width for drawing the result.
 */
#include "win/glyph_shape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/utf8.h"

namespace quillmoor::win {
namespace {

using Shape = std::vector<GlyphPolyline>;

// Five points, the last repeating the first so the outline closes.
GlyphPolyline Rect(float l, float t, float r, float b) {
  return {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
}

// An arc of the circle around (cx, cy) from `from` through `sweep` degrees
// (0 = right, clockwise on screen), one point every 15 degrees at most.
GlyphPolyline Arc(float cx, float cy, float r, float from, float sweep) {
  // There are at least 2 steps, so even a short arc bends. For example, a sweep of 300 gives
  // ceil(20) = 20 steps and 21 points, while a sweep of 10 still gives 2.
  const int steps = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / 15)));
  GlyphPolyline line;
  for (int i = 0; i <= steps; ++i) {
    const float a = (from + sweep * static_cast<float>(i) / static_cast<float>(steps)) *
                    std::numbers::pi_v<float> / 180;
    line.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return line;
}

Shape Monitor() { return {Rect(1.5F, 2.5F, 14.5F, 11.5F), {{5, 14}, {11, 14}}, {{8, 11.5F}, {8, 14}}}; }

Shape Gear() {
  // Outer ring and hub, then 8 teeth 45 degrees apart running from radius 4.5 to 6.5. The farthest
  // point, 8 + 6.5 = 14.5, stays inside the grid.
  Shape s = {Arc(8, 8, 4.5F, 0, 360), Arc(8, 8, 1.8F, 0, 360)};
  for (int i = 0; i < 8; ++i) {
    const float a = static_cast<float>(i) * std::numbers::pi_v<float> / 4;
    s.push_back({{8 + 4.5F * std::cos(a), 8 + 4.5F * std::sin(a)},
                 {8 + 6.5F * std::cos(a), 8 + 6.5F * std::sin(a)}});
  }
  return s;
}

}  // namespace

std::vector<GlyphPolyline> GlyphShape(char32_t code_point) {
  switch (code_point) {
    case 0xE711:  // close
      return {{{3, 3}, {13, 13}}, {{13, 3}, {3, 13}}};
    case 0xE713:  // settings
      return Gear();
    case 0xE72C: {  // refresh: an open circle with an arrowhead at its end
      // The arc from -60 through 300 degrees ends at 240 degrees, near (5.25, 3.24). The arrowhead
      // is a bent line through that end point.
      Shape s = {Arc(8, 8, 5.5F, -60, 300)};
      const GlyphPoint end = s[0].back();
      s.push_back({{end.x - 3, end.y - 0.5F}, end, {end.x + 0.5F, end.y - 3}});
      return s;
    }
    case 0xE770:  // device
    case 0xE7F4:  // monitor
      return Monitor();
    case 0xE8AB:  // switch: two opposite arrows
      return {{{2, 5}, {14, 5}},
              {{11, 2}, {14, 5}, {11, 8}},
              {{14, 11}, {2, 11}},
              {{5, 8}, {2, 11}, {5, 14}}};
    case 0xE8C8:  // copy: a sheet in front of another
      return {Rect(2, 5, 11, 14), {{5, 5}, {5, 2}, {14, 2}, {14, 11}, {11, 11}}};
  }
  return {};
}

char32_t SingleCodePoint(std::string_view utf8) {
  const auto cp = base::DecodeUtf8(utf8);
  // The decoded length must cover the whole input, so trailing bytes or a truncated sequence give
  // 0, as does empty input.
  return cp && cp->len == utf8.size() ? cp->value : 0;
}

GlyphPlace PlaceGlyph(int left, int top, int right, int bottom, int max_side) {
  // The smallest of width, height and max_side, clamped at 0 so an inverted rectangle gives unit 0
  // instead of a negative scale.
  const int side = std::max(0, std::min({right - left, bottom - top, max_side}));
  GlyphPlace p;
  p.unit = static_cast<float>(side) / 16;
  p.left = static_cast<float>(left) + static_cast<float>(right - left - side) / 2;
  p.top = static_cast<float>(top) + static_cast<float>(bottom - top - side) / 2;
  // For example, unit 2 gives round(2.2) = 2. Any unit up to about 0.45 would round to 0, which
  // the max lifts to 1.
  p.pen = std::max(1, static_cast<int>(std::lround(p.unit * 1.1F)));
  return p;
}

}  // namespace quillmoor::win
