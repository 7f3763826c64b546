#pragma once
// The theme's fonts and brushes for the current DPI, and the owner-drawn buttons.
// UI thread only.

#include <span>
#include <string_view>

#include "win/button_look.h"
#include "win/png_render.h"
#include "win/theme_colors.h"
#include "win/win32.h"

namespace quillmoor::win {

// Builds the theme for `window`'s DPI: the scale factor (DPI / 96) and every
// font of the font table. Nothing happens when the DPI is the one the theme was
// built for. Fonts of an earlier DPI stay alive (controls still hold them). The
// brushes are made on the first call. Call after creating the main window and on
// WM_DPICHANGED.
void initTheme(HWND window);

// initTheme for a given DPI (0 counts as 96).
void ThemeForDpi(int dpi);

// The theme's font for `role`; null before initTheme.
HFONT ThemeFont(FontRole role);

// DPI / 96 of the current theme (1 before initTheme).
double ScaleFactor();

// `dips` device-independent pixels at the current scale, rounded.
int Scale(int dips);

// The theme's brushes, made once; null before initTheme.
HBRUSH ControlBrush();   // #FFFFFF, answered to WM_CTLCOLOR messages
HBRUSH AccentBrush();    // #0B7A75
HBRUSH PanelBrush();     // #F3F6F7
HBRUSH BackdropBrush();  // #1B1F24

// An owner-drawn push button (WS_TABSTOP | BS_OWNERDRAW), 10 × 10 until its
// window lays it out, with the default font, drawn in `style` on `background`.
HWND makeButton(HWND parent, std::string_view text, int id, btnStyle style, Color background);

// Draws a button made by makeButton for WM_DRAWITEM and returns true; false for
// any other item, which the window then draws itself.
bool drawItem(const DRAWITEMSTRUCT& item);

// The brand's colour in quick mode when its accent text parses, else the accent.
Color brandColor();

// In quick mode, when the brand logo is not the default logo, the brand mark;
// otherwise the default logo; on the surface colour, fitted into `rect`.
void drawBrandMark(HDC dc, const RECT& rect);

// `data` (a PNG) fitted into `rect` on `background`, drawn 1:1. Nothing when it
// does not decode.
void drawPNG(HDC dc, std::span<const std::uint8_t> data, const RECT& rect, Color background);

// `data` rendered at width × height (cached for the program's life), or nullptr.
const bitmap* renderPNG(std::span<const std::uint8_t> data, int width, int height,
                        Color background);

}  // namespace quillmoor::win
