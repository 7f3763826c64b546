// bare_window_win: the smallest Win32 window program, the baseline of
// qs_start_bench_win. It creates a 460 × 500 window, fills it with one colour on
// its first WM_PAINT and then sets the named event given as its argument, so the
// bench knows when its first picture is on the screen. Runs until WM_CLOSE.
// Links nothing of the project: what it costs is what Wine and Windows cost.
//
// How to run: started by qs_start_bench_win (bench/ui_bench_win.sh qs_start_bench_win);
// by hand: wine64 bare_window_win.exe EVENT_NAME

#include <windows.h>

namespace {

constexpr COLORREF kFill = RGB(0x47, 0x50, 0xB5);

HANDLE painted = nullptr;

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      HBRUSH brush = CreateSolidBrush(kFill);
      FillRect(dc, &ps.rcPaint, brush);
      DeleteObject(brush);
      EndPaint(w, &ps);
      if (painted) {
        SetEvent(painted);
        CloseHandle(painted);
        painted = nullptr;
      }
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(w, m, wp, lp);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  painted = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
  if (!painted) return 3;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"QuillmoorBareWindow";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, L"bare window",
                           WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 160, 100, 460, 500, nullptr,
                           nullptr, wc.hInstance, nullptr);
  if (!w) return 4;
  ShowWindow(w, SW_SHOW);
  UpdateWindow(w);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
