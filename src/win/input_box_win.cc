#include <map>
#include <mutex>
#include <optional>

#include "win/input_box.h"
#include "win/input_box_layout.h"
#include "win/theme_colors.h"
#include "win/window.h"

namespace quillmoor::win {
namespace {

struct InputBox {
  WNDPROC old = nullptr;
  int line_h = kFallbackLineHeight;
};

// Boxes by handle. UI thread only in the program; the lock keeps tests that run
// windows on several threads honest.
std::mutex boxes_mu;
std::map<HWND, InputBox> boxes;

std::optional<InputBox> Find(HWND edit) {
  std::lock_guard lock(boxes_mu);
  auto it = boxes.find(edit);
  if (it == boxes.end()) return std::nullopt;
  return it->second;
}

int Measure(HWND edit) {
  HDC dc = GetDC(edit);
  if (dc == nullptr) return InputLineHeight(std::nullopt);
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(edit, WM_GETFONT, 0, 0));
  HGDIOBJ old_font = font ? SelectObject(dc, font) : nullptr;
  TEXTMETRICW tm{};
  const bool ok = GetTextMetricsW(dc, &tm);
  if (old_font) SelectObject(dc, old_font);
  ReleaseDC(edit, dc);
  return InputLineHeight(ok ? std::optional<int>(tm.tmHeight) : std::nullopt);
}

void Reframe(HWND edit) {
  SetWindowPos(edit, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
}

// The brush the parent answers, exactly as an edit asks for it.
HBRUSH BoxBrush(HWND edit, HDC dc) {
  const LONG style = GetWindowLongW(edit, GWL_STYLE);
  const bool static_look = (style & ES_READONLY) != 0 || !IsWindowEnabled(edit);
  const UINT ask = static_look ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
  auto brush = reinterpret_cast<HBRUSH>(
      SendMessageW(GetParent(edit), ask, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit)));
  if (brush != nullptr) return brush;
  return GetSysColorBrush(static_look ? COLOR_BTNFACE : COLOR_WINDOW);
}

// Fills everything outside the client area and draws the border.
void PaintFrame(HWND edit) {
  HDC dc = GetWindowDC(edit);
  if (dc == nullptr) return;
  RECT window{}, client{};
  GetWindowRect(edit, &window);
  GetClientRect(edit, &client);
  MapWindowPoints(edit, nullptr, reinterpret_cast<POINT*>(&client), 2);
  OffsetRect(&client, -window.left, -window.top);
  OffsetRect(&window, -window.left, -window.top);
  ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
  FillRect(dc, &window, BoxBrush(edit, dc));
  const COLORREF colour = GetFocus() == edit ? kInputBorderFocused : kInputBorder;
  if (HBRUSH border = CreateSolidBrush(colour)) {
    FrameRect(dc, &window, border);
    DeleteObject(border);
  }
  ReleaseDC(edit, dc);
}

void CalcClient(HWND edit, RECT& r, int line_h) {
  const Box c = InputClientArea({r.left, r.top, r.right, r.bottom}, line_h, DPI(edit));
  r = RECT{c.left, c.top, c.right, c.bottom};
}

LRESULT CALLBACK InputProc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
  const std::optional<InputBox> box = Find(edit);
  if (!box) return DefWindowProcW(edit, message, wparam, lparam);
  const auto base = [&] { return CallWindowProcW(box->old, edit, message, wparam, lparam); };
  switch (message) {
    case WM_NCCALCSIZE:
      // Both forms start with the proposed window rectangle.
      CalcClient(edit, *reinterpret_cast<RECT*>(lparam), box->line_h);
      return 0;
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_NCPAINT:
      PaintFrame(edit);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: {
      const LRESULT r = base();
      RedrawWindow(edit, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
      return r;
    }
    case WM_SETFONT: {
      const LRESULT r = base();
      const int line_h = Measure(edit);  // sends WM_GETFONT: not under the lock
      {
        std::lock_guard lock(boxes_mu);
        if (auto it = boxes.find(edit); it != boxes.end()) it->second.line_h = line_h;
      }
      Reframe(edit);
      return r;
    }
    case WM_NCDESTROY: {
      const LRESULT r = base();
      std::lock_guard lock(boxes_mu);
      boxes.erase(edit);
      return r;
    }
    default:
      return base();
  }
}

}  // namespace

void MakeInputBox(HWND edit) {
  InputBox box;
  box.old = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(edit, GWLP_WNDPROC));
  box.line_h = Measure(edit);
  {
    std::lock_guard lock(boxes_mu);
    boxes[edit] = box;
  }
  SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(InputProc));
  Reframe(edit);
}

}  // namespace quillmoor::win
