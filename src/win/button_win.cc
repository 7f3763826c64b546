/*
 * Creates owner-drawn buttons and paints them when their parent gets WM_DRAWITEM. makeButton
 * records each button's style and background colour in a process-wide map keyed by window handle.
 * drawItem finds the handle there, asks LookOf for the shapes and colours of the current state,
 * and paints background, body, ring and text in that order. Only buttons made by makeButton are
 * painted; drawItem returns false for any other item.
 */
#include <map>

#include "win/draw.h"
#include "win/theme.h"
#include "win/window.h"

namespace quillmoor::win {
namespace {

struct btnInfo {
  btnStyle style;
  Color bg;
};

std::map<HWND, btnInfo>& Buttons() {
  // A function-local static built on first use; entries leave it only when makeButton finds their
  // window gone.
  static std::map<HWND, btnInfo> buttons;
  return buttons;
}

RECT Inset(const RECT& r, int by) {
  // Shrinks each side by `by` pixels; a negative value grows the rectangle.
  return {r.left + by, r.top + by, r.right - by, r.bottom - by};
}

void DrawShape(HDC dc, const RECT& item, const RoundShape& shape) {
  // The radius goes through Scale while the inset is used as given; a missing border becomes
  // kNoBorder, which RoundRect draws with no pen.
  RoundRect(dc, Inset(item, shape.inset), Scale(shape.radius), shape.fill,
            shape.border.value_or(kNoBorder));
}

ButtonState StateOf(UINT item_state) {
  return {.pressed = (item_state & ODS_SELECTED) != 0,
          .disabled = (item_state & ODS_DISABLED) != 0,
          .focused = (item_state & ODS_FOCUS) != 0};
}

}  // namespace

HWND makeButton(HWND parent, std::string_view text, int id, btnStyle style, Color background) {
  // BS_OWNERDRAW makes Windows send WM_DRAWITEM instead of drawing the button itself.
  HWND button = Control(parent, "BUTTON", text, WS_TABSTOP | BS_OWNERDRAW, 0, 0, 0, 10, 10, id);
  if (!button) return nullptr;
  // TRUE asks the button to redraw with the new font.
  SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(ThemeFont(FontRole::kDefault)), TRUE);
  // Forget destroyed buttons, whose handles Windows may give to new windows.
  std::erase_if(Buttons(), [](const auto& entry) { return !IsWindow(entry.first); });
  // Inserts or overwrites, so a reused handle takes the new style and background.
  Buttons()[button] = {style, background};
  return button;
}

bool drawItem(const DRAWITEMSTRUCT& item) {
  if (item.CtlType != ODT_BUTTON) return false;
  const auto it = Buttons().find(item.hwndItem);
  if (it == Buttons().end()) return false;
  const btnInfo& info = it->second;
  // The background is filled first so the corners outside the rounded shapes show the parent's
  // colour.
  Fill(item.hDC, item.rcItem, info.bg);
  const ButtonLook look = LookOf(info.style, StateOf(item.itemState));
  if (look.body) DrawShape(item.hDC, item.rcItem, *look.body);
  // The ring comes after the body, so it is drawn on top of it.
  if (look.ring) DrawShape(item.hDC, item.rcItem, *look.ring);
  // Only the icon style uses the glyph font; that text is drawn centred by Glyph, without the text
  // flags below.
  if (look.font == FontRole::kGlyph) {
    Glyph(item.hDC, GetText(item.hwndItem), item.rcItem, ThemeFont(look.font), look.text);
    return true;
  }
  // DT_VCENTER works only together with DT_SINGLELINE, so both are passed.
  const UINT align = look.left_aligned ? DT_LEFT : DT_CENTER;
  Text(item.hDC, GetText(item.hwndItem), item.rcItem, ThemeFont(look.font), look.text,
       align | DT_VCENTER | DT_SINGLELINE);
  return true;
}

}  // namespace quillmoor::win
