#pragma once
// GDI drawing primitives, fonts and the program's icon. UI thread only.
// Rectangles are left, top, right, bottom in pixels; colours are COLORREF.

#include <cstdint>
#include <span>
#include <string_view>

#include "win/theme_colors.h"
#include "win/win32.h"

namespace quillmoor::win {

// The border colour that means "no border" (COLORREF −1).
inline constexpr Color kNoBorder = 0xFFFFFFFF;

// FillRect with a temporary solid brush.
void Fill(HDC dc, const RECT& rect, Color color);

// A rounded rectangle whose corner ellipse is `radius` wide and high. With
// kNoBorder no pen is drawn and the shape is grown by one pixel right and down,
// so that the fill covers the whole rectangle; otherwise a 1-pixel border.
void RoundRect(HDC dc, const RECT& rect, int radius, Color fill, Color border);

// A filled circle without border over (x−r, y−r) .. (x+r+1, y+r+1).
void Circle(HDC dc, int x, int y, int r, Color color);

// DrawTextW on a transparent background in `color` with `font` (selected for this
// call only); DT_NOPREFIX is always added, so "&" is drawn as itself.
void Text(HDC dc, std::string_view text, const RECT& rect, HFONT font, Color color,
          UINT format);

// One icon glyph (a text of one code point in the icon font `font`) centred in
// `rect`. Where that font is not installed, the glyphs glyph_shape.h knows are
// drawn as lines at the font's size, and others as text.
void Glyph(HDC dc, std::string_view glyph, const RECT& rect, HFONT font, Color color);

// DrawTextW with the device context's current font and colours.
void DrawText(HDC dc, std::string_view text, const RECT& rect, UINT format);

// Draws a top-down 32-bit BGRA picture of width × height into `dest`: 1:1 with
// SetDIBitsToDevice when `dest` has the picture's size, else StretchDIBits with
// HALFTONE (smooth) or COLORONCOLOR. Nothing when a side is not positive or
// `pixels` holds fewer than width × height × 4 bytes.
void DrawBGRA(HDC dc, std::span<const std::uint8_t> pixels, int width, int height, bool smooth,
              const RECT& dest);

// CreateFontW of `face` at `points` for `dpi` (0 counts as 96), weight 600 when
// semibold else 400, ClearType quality. The caller owns the font.
HFONT Font(std::string_view face, int points, bool semibold, int dpi);

// The program's icon (resource 1) at the default size, or the system's
// application icon when the executable carries none. Shared: never destroy it.
HICON AppIcon();

// Icon resource 1 at the small-icon size, loaded once; AppIcon() without it.
HICON SmallAppIcon();

}  // namespace quillmoor::win
