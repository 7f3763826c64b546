/*
 * Theme state lives in one function-local static, built on first use. ThemeForDpi fills it: the
 * brushes once, then one font per FontRole for the given DPI. The accessors read it, so their
 * results stay null until the first call.
 */
#include <array>
#include <vector>

#include "win/draw.h"
#include "win/metrics.h"
#include "win/theme.h"
#include "win/window.h"

namespace quillmoor::win {
namespace {

struct Brushes {
  HBRUSH control = nullptr;
  HBRUSH accent = nullptr;
  HBRUSH panel = nullptr;
  HBRUSH backdrop = nullptr;
};

struct ThemeState {
  int dpi = 0;
  double scale = 1.0;
  std::array<HFONT, kFontRoles> fonts{};
  // Never deleted here; grows by kFontRoles handles at each DPI change.
  std::vector<HFONT> earlier;  // fonts of earlier DPIs, kept for the controls using them
  Brushes brushes;
};

ThemeState& State() {
  static ThemeState state;
  return state;
}

}  // namespace

void initTheme(HWND window) { ThemeForDpi(DPI(window)); }

void ThemeForDpi(int dpi) {
  ThemeState& s = State();
  // The control brush doubles as the flag that all four brushes exist.
  if (!s.brushes.control) {
    s.brushes = {CreateSolidBrush(kControlBg), CreateSolidBrush(kAccent),
                 CreateSolidBrush(kLightPanel), CreateSolidBrush(kDarkBackdrop)};
  }
  if (dpi == 0) dpi = kBaseDpi;
  // State starts at dpi 0, and a zero dpi becomes kBaseDpi before this check, so the first call
  // always builds. The fonts[0] check also rebuilds while the first font is missing.
  if (dpi == s.dpi && s.fonts[0]) return;
  s.dpi = dpi;
  s.scale = win::ScaleFactor(dpi);
  for (int i = 0; i < kFontRoles; ++i) {
    // Each replaced font is kept alive, because controls may still have it selected.
    if (s.fonts[i]) s.earlier.push_back(s.fonts[i]);
    const FontSpec& spec = kFonts[i];
    s.fonts[i] = Font(spec.face, spec.points, spec.semibold, dpi);
  }
}

HFONT ThemeFont(FontRole role) { return State().fonts[static_cast<int>(role)]; }

double ScaleFactor() { return State().scale; }

// At 144 DPI the scale is 1.5, so Scale(10) gives 15.
int Scale(int dips) { return Scaled(dips, State().scale); }

HBRUSH ControlBrush() { return State().brushes.control; }
HBRUSH AccentBrush() { return State().brushes.accent; }
HBRUSH PanelBrush() { return State().brushes.panel; }
HBRUSH BackdropBrush() { return State().brushes.backdrop; }

}  // namespace quillmoor::win
