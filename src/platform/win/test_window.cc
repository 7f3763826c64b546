/*
 * Runs a test window on a thread of its own: the constructor starts Run and waits up to 20 s for
 * it to publish the window handle and thread id under mu_. Proc paints a fixed picture and hands
 * mouse and key messages to Record, which appends to seen_ and wakes WaitFor through cv_. Messages
 * and Clear read and reset that list under the same mutex. The destructor posts quit and close
 * messages so the loop ends, then joins the thread.
 */
#include "platform/win/test_window.h"

#include <windowsx.h>

#include "base/win/handle.h"

namespace quillmoor::platform::win::testing {
namespace {

constexpr wchar_t kClass[] = L"QuillmoorPlatformTest";

void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  // A 200-pixel-wide client area gives mid 100: red over 0 to 100, green over 100 to 200.
  const int mid = (r.right - r.left) / 2;
  auto fill = [dc](RECT area, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &area, b);
    // Each brush is deleted right after use so repeated paints do not pile up GDI objects.
    DeleteObject(b);
  };
  fill(RECT{0, 0, mid, r.bottom}, kLeftColour);
  fill(RECT{mid, 0, r.right, r.bottom}, kRightColour);
  fill(RECT{10, 10, 30, 30}, kSquareColour);
  EndPaint(hwnd, &ps);
}

}  // namespace

bool HaveDisplay() {
  return GetSystemMetrics(SM_CXSCREEN) > 0 && base::win::ScreenDC(GetDC(nullptr)) != nullptr;
}

TestWindow::TestWindow(int x, int y, int w, int h) {
  thread_ = std::thread([=, this] { Run(x, y, w, h); });
  std::unique_lock lock(mu_);
  // On timeout ready_ stays false and hwnd_ null, so Ok() reports failure.
  cv_.wait_for(lock, std::chrono::seconds(20), [this] { return ready_; });
}

TestWindow::~TestWindow() {
  // WM_QUIT ends GetMessageW directly; WM_CLOSE reaches the same end through PostQuitMessage.
  if (thread_id_) PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
  if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  if (thread_.joinable()) thread_.join();
}

void TestWindow::Run(int x, int y, int w, int h) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClass;
  wc.hCursor = LoadCursorW(nullptr, IDC_CROSS);
  RegisterClassW(&wc);  // fails harmlessly when already registered
  HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, kClass, L"test", WS_POPUP | WS_VISIBLE, x, y, w, h,
                              nullptr, nullptr, wc.hInstance, this);
  if (hwnd) {
    // Messages handled before this line, such as those sent during creation, find no object and
    // are not recorded.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    UpdateWindow(hwnd);
  }
  {
    std::lock_guard lock(mu_);
    hwnd_ = hwnd;
    thread_id_ = GetCurrentThreadId();
    ready_ = true;
  }
  cv_.notify_all();
  // Without a window there is nothing to pump; the thread ends and the destructor only joins.
  if (!hwnd) return;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  DestroyWindow(hwnd);
}

LRESULT CALLBACK TestWindow::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_APP:  // Activate(): focus must be set by the window's own thread
      SetActiveWindow(hwnd);
      SetFocus(hwnd);
      return 0;
    case WM_CLOSE:
      PostQuitMessage(0);
      return 0;
    case WM_MOUSEMOVE: case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_XBUTTONDOWN:
    case WM_XBUTTONUP: case WM_MOUSEWHEEL:
      if (self) self->Record({msg, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), 0, false, wp});
      // After recording, the message still goes on to DefWindowProcW.
      break;
    case WM_KEYDOWN: case WM_KEYUP: case WM_SYSKEYDOWN: case WM_SYSKEYUP:
      if (self) {
        // Bits 16-23 of lParam are the scan code and bit 24 the extended flag; lParam 0x011C0001
        // gives scan 0x1C, extended true.
        self->Record({msg, 0, 0, UINT((lp >> 16) & 0xFF), ((lp >> 24) & 1) != 0, wp});
      }
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void TestWindow::Record(const SeenMessage& m) {
  {
    std::lock_guard lock(mu_);
    seen_.push_back(m);
  }
  cv_.notify_all();
}

std::optional<SeenMessage> TestWindow::WaitFor(std::function<bool(const SeenMessage&)> pred,
                                               std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  std::optional<SeenMessage> found;
  // Each wake scans the whole list from the start, so a match recorded before the call counts and
  // the earliest match wins; the optional is empty when the limit passes.
  cv_.wait_for(lock, limit, [&] {
    for (const auto& m : seen_) {
      if (pred(m)) {
        found = m;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<SeenMessage> TestWindow::Messages() {
  std::lock_guard lock(mu_);
  return seen_;
}

void TestWindow::Clear() {
  std::lock_guard lock(mu_);
  seen_.clear();
}

void TestWindow::Activate() {
  SetForegroundWindow(hwnd_);
  // SendMessageW blocks until the window thread has handled WM_APP, so the focus is set when
  // Activate returns.
  SendMessageW(hwnd_, WM_APP, 0, 0);
}

}  // namespace quillmoor::platform::win::testing
