// moving_window_win: a 320 × 240 window at the screen's top right whose picture
// changes about 60 times a second (a bar sweeping over a background whose colour
// drifts), so that a host session always has changed tiles to send. Runs until
// WM_CLOSE or until it is ended.
//
// How to run: started by ui_thread_bench_win (bench/ui_bench_win.sh ui_thread_bench_win);
// by hand: wine64 moving_window_win.exe

#include <windows.h>

namespace {

constexpr int kWidth = 320, kHeight = 240, kBar = 48;
constexpr UINT kPeriodMs = 16;
int frame = 0;

void Fill(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH brush = CreateSolidBrush(c);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

void Draw(HDC dc) {
  const int shade = (frame * 3) % 256;
  Fill(dc, RECT{0, 0, kWidth, kHeight}, RGB(shade, 255 - shade, 128));
  const int x = (frame * 8) % (kWidth + kBar) - kBar;
  Fill(dc, RECT{x, 0, x + kBar, kHeight}, RGB(20, 20, 20));
}

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_TIMER:
      ++frame;
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      Draw(dc);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(w, m, wp, lp);
  }
}

}  // namespace

int main() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QuillmoorMovingWindow";
  RegisterClassExW(&wc);
  const int x = GetSystemMetrics(SM_CXSCREEN) - kWidth - 20;
  HWND w = CreateWindowExW(WS_EX_NOACTIVATE, wc.lpszClassName, L"moving", WS_POPUP | WS_VISIBLE,
                           x, 20, kWidth, kHeight, nullptr, nullptr, wc.hInstance, nullptr);
  if (!w) return 4;
  SetTimer(w, 1, kPeriodMs, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
