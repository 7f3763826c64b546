/*
 * Implements the GDI drawing calls. Every brush and pen created here is held in a GdiObject, which
 * deletes it, and every selection is held in a Selected, which puts the old object back. Each
 * function declares the GdiObject before the Selected that uses it, so on return the object is
 * deselected before it is deleted. Glyph draws icon-font text; when that font's face is missing
 * and glyph_shape.h has a shape for the code point, it strokes the shape with a round pen instead.
 * The icon functions load resource 1 as shared icons.
 */
#include "win/draw.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "base/win/handle.h"
#include "base/win/wide.h"
#include "win/glyph_shape.h"
#include "win/metrics.h"
#include "win/module.h"
#include "win/window.h"

namespace quillmoor::win {
namespace {

using GdiObject = std::unique_ptr<void, base::win::GdiObjectDeleter>;

// Selects `object` into `dc` and puts the previous one back on scope exit.
class Selected {
 public:
  // Keeps what SelectObject returns, the object selected before, for the destructor to put back.
  Selected(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  // Not copyable, so the old object is put back exactly once.
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;
  ~Selected() { SelectObject(dc_, old_); }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// DrawTextW wants a writable buffer (for DT_MODIFYSTRING, which we never pass).
void DrawUtf8(HDC dc, std::string_view text, const RECT& rect, UINT format) {
  std::wstring wide = base::win::Wide(text);
  RECT r = rect;
  // The length is passed explicitly, so the text needs no terminator and may be empty.
  DrawTextW(dc, wide.data(), static_cast<int>(wide.size()), &r, format);
}

// LR_SHARED icons belong to the system and must not be destroyed by the caller.
HICON LoadAppIcon(int size, UINT flags) {
  return static_cast<HICON>(
      LoadImageW(Module(), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, flags));
}

}  // namespace

void Fill(HDC dc, const RECT& rect, Color color) {
  // FillRect takes the brush directly, so no selection is needed; the brush is deleted on return.
  GdiObject brush(CreateSolidBrush(color));
  FillRect(dc, &rect, static_cast<HBRUSH>(brush.get()));
}

void RoundRect(HDC dc, const RECT& rect, int radius, Color fill, Color border) {
  GdiObject brush(CreateSolidBrush(fill));
  Selected brush_in(dc, brush.get());
  if (border == kNoBorder) {
    // With NULL_PEN no outline is drawn, and GDI leaves out the right column and bottom row, which
    // the extra pixel restores: {10, 10, 30, 30} is drawn to 31, 31 and fills through 29.
    Selected pen_in(dc, GetStockObject(NULL_PEN));
    ::RoundRect(dc, rect.left, rect.top, rect.right + 1, rect.bottom + 1, radius, radius);
    return;
  }
  // A 1-pixel pen inside rect, so the border takes the outer pixels instead of growing the shape.
  GdiObject pen(CreatePen(PS_SOLID, 1, border));
  Selected pen_in(dc, pen.get());
  ::RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, radius, radius);
}

void Circle(HDC dc, int x, int y, int r, Color color) {
  GdiObject brush(CreateSolidBrush(color));
  Selected brush_in(dc, brush.get());
  Selected pen_in(dc, GetStockObject(NULL_PEN));
  // Centre 20 with radius 5 gives bounds 15 to 26, which fill columns 15 to 25.
  Ellipse(dc, x - r, y - r, x + r + 1, y + r + 1);
}

void Text(HDC dc, std::string_view text, const RECT& rect, HFONT font, Color color,
          UINT format) {
  // The background mode and text colour stay set on dc after return; only the font is put back.
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, color);
  Selected font_in(dc, font);
  DrawUtf8(dc, text, rect, format | DT_NOPREFIX);
}

namespace {

// Whether GDI gave `font` its own face rather than a substitute; asked once per
// face (fonts are not installed while the program runs).
bool FaceInstalled(HDC dc, HFONT font) {
  LOGFONTW lf{};
  // A failed or short read counts as not installed.
  if (GetObjectW(font, sizeof lf, &lf) != sizeof lf) return false;
  static std::map<std::wstring, bool> known;
  // try_emplace inserts false for a new face, and only then is the device context asked, once per
  // face name.
  const auto [it, added] = known.try_emplace(lf.lfFaceName, false);
  if (added) {
    Selected in(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    // GDI substitutes another face for a missing one, so a case-insensitive match with the
    // requested name shows the font was found.
    it->second = GetTextFaceW(dc, LF_FACESIZE, face) > 0 && _wcsicmp(face, lf.lfFaceName) == 0;
  }
  return it->second;
}

void DrawLines(HDC dc, const std::vector<GlyphPolyline>& shape, const RECT& rect, int size,
               Color color) {
  // PlaceGlyph gives the square's origin, the size of one shape unit and the pen width for a glyph
  // `size` pixels high inside rect.
  const GlyphPlace at = PlaceGlyph(rect.left, rect.top, rect.right, rect.bottom, size);
  LOGBRUSH brush{BS_SOLID, color, 0};
  GdiObject pen(ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND, at.pen,
                             &brush, 0, nullptr));
  Selected pen_in(dc, pen.get());
  for (const GlyphPolyline& line : shape) {
    std::vector<POINT> points;
    for (const GlyphPoint& p : line) {
      // Shape coordinates are scaled by the unit, offset by the origin and rounded to whole
      // pixels.
      points.push_back({std::lround(at.left + p.x * at.unit), std::lround(at.top + p.y * at.unit)});
    }
    // One Polyline per line, so separate lines are never joined to each other.
    Polyline(dc, points.data(), static_cast<int>(points.size()));
  }
}

}  // namespace

void Glyph(HDC dc, std::string_view glyph, const RECT& rect, HFONT font, Color color) {
  const auto shape = GlyphShape(SingleCodePoint(glyph));
  // Text with no known shape, or a font that exists, takes the text path; FaceInstalled is asked
  // only when a shape exists.
  if (shape.empty() || FaceInstalled(dc, font)) {
    Text(dc, glyph, rect, font, color, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    return;
  }
  LOGFONTW lf{};
  GetObjectW(font, sizeof lf, &lf);
  // lfHeight may be negative (a character height, as Font makes it), so its absolute value gives
  // the size.
  DrawLines(dc, shape, rect, std::abs(lf.lfHeight), color);
}

void DrawText(HDC dc, std::string_view text, const RECT& rect, UINT format) {
  DrawUtf8(dc, text, rect, format);
}

void DrawBGRA(HDC dc, std::span<const std::uint8_t> pixels, int width, int height, bool smooth,
              const RECT& dest) {
  // Dividing rather than multiplying avoids overflow: 31 bytes for 4 × 2 give 31 / 4 / 4 = 1 row,
  // fewer than 2, so nothing is drawn.
  if (width <= 0 || height <= 0 ||
      pixels.size() / 4 / static_cast<std::size_t>(width) < static_cast<std::size_t>(height)) {
    return;
  }
  SetStretchBltMode(dc, smooth ? HALFTONE : COLORONCOLOR);
  // HALFTONE stretching needs the brush origin set after the mode is chosen.
  SetBrushOrgEx(dc, 0, 0, nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const int dw = dest.right - dest.left;
  const int dh = dest.bottom - dest.top;
  // At the same size pixels are copied 1:1, and the stretch mode set above has no effect.
  if (dw == width && dh == height) {
    SetDIBitsToDevice(dc, dest.left, dest.top, width, height, 0, 0, 0, height, pixels.data(),
                      &info, DIB_RGB_COLORS);
    return;
  }
  // Any other size is scaled into dw × dh with the stretch mode set above.
  StretchDIBits(dc, dest.left, dest.top, dw, dh, 0, 0, width, height, pixels.data(), &info,
                DIB_RGB_COLORS, SRCCOPY);
}

HFONT Font(std::string_view face, int points, bool semibold, int dpi) {
  // A negative height selects by character height: 10 points at 96 dpi give −13.
  return CreateFontW(FontHeight(points, dpi), 0, 0, 0, semibold ? 600 : 400, 0, 0, 0,
                     DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, Str(face).c_str());
}

HICON AppIcon() {
  // Size 0 with LR_DEFAULTSIZE loads the icon at the system's default size.
  if (HICON icon = LoadAppIcon(0, LR_DEFAULTSIZE | LR_SHARED)) return icon;
  // LoadIconW with no module gives the system's stock application icon.
  return LoadIconW(nullptr, IDI_APPLICATION);
}

HICON SmallAppIcon() {
  // The lambda runs once, on the first call; every later call returns the same handle.
  static const HICON icon = [] {
    HICON small = LoadAppIcon(GetSystemMetrics(SM_CXSMICON), LR_SHARED);
    return small ? small : AppIcon();
  }();
  return icon;
}

}  // namespace quillmoor::win
