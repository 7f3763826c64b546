// Child controls and the small per-window calls.

#include "win/input_box.h"
#include "win/module.h"
#include "win/window.h"

namespace quillmoor::win {
namespace {

// Matches only the exact class names "EDIT" and "Edit", and only when ES_MULTILINE is clear.
bool IsSingleLineEdit(std::string_view class_name, DWORD style) {
  return (class_name == "EDIT" || class_name == "Edit") && (style & ES_MULTILINE) == 0;
}

}  // namespace

HWND Control(HWND parent, std::string_view class_name, std::string_view text, DWORD style,
             DWORD ex_style, int x, int y, int width, int height, int id) {
  // Every control becomes a visible child, whatever style the caller passes.
  style |= WS_CHILD | WS_VISIBLE;
  const bool input_box = IsSingleLineEdit(class_name, style);
  // Single-line edits lose the standard border and client edge; MakeInputBox then works on the
  // created control.
  if (input_box) {
    style &= ~static_cast<DWORD>(WS_BORDER);
    ex_style &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
  }
  // For a child window the HMENU argument carries the control identifier id.
  HWND control = CreateWindowExW(ex_style, Str(class_name).c_str(), Str(text).c_str(), style, x,
                                 y, width, height, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 Module(), nullptr);
  if (control != nullptr && input_box) MakeInputBox(control);
  return control;
}

void Show(HWND window, int cmd) {
  ShowWindow(window, cmd);
  // Paints at once if the window has an invalid region, rather than waiting for the message loop.
  UpdateWindow(window);
}

// An indeterminate check box counts as unchecked.
bool Checked(HWND button) { return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void SetChecked(HWND button, bool on) {
  SendMessageW(button, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Paint(HWND window, const std::function<void(HDC, const PAINTSTRUCT&)>& draw) {
  // EndPaint also runs when draw throws (the window procedure contains the fault).
  struct Painting {
    HWND window;
    PAINTSTRUCT ps{};
    // Members initialise in declaration order, so window and ps are set before BeginPaint uses
    // them.
    HDC dc = BeginPaint(window, &ps);
    ~Painting() { EndPaint(window, &ps); }
  } painting{window};
  // draw is skipped when BeginPaint gives no device context.
  if (painting.dc != nullptr) draw(painting.dc, painting.ps);
}

}  // namespace quillmoor::win
