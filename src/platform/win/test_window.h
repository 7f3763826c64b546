#pragma once
// A real top-level window for the Windows tests, run by its own thread with a
// message loop: it paints a known picture and records the mouse and keyboard
// messages its window procedure receives.

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quillmoor::platform::win::testing {

struct SeenMessage {
  UINT msg = 0;
  int x = 0, y = 0;       // client position of mouse messages
  UINT scan = 0;          // scan code of key messages (lParam bits 16-23)
  bool extended = false;  // lParam bit 24 of key messages
  WPARAM wparam = 0;
};

// The picture: the left half of the client area red, the right half green, and a
// blue 20 × 20 square with its top-left corner at (10, 10).
inline constexpr COLORREF kLeftColour = RGB(255, 0, 0);
inline constexpr COLORREF kRightColour = RGB(0, 255, 0);
inline constexpr COLORREF kSquareColour = RGB(0, 0, 255);

class TestWindow {
 public:
  // A borderless top-most window at (x, y) of w × h screen pixels. Ok() is false
  // when it could not be created (no display).
  TestWindow(int x, int y, int w, int h);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  bool Ok() const { return hwnd_ != nullptr; }
  HWND Hwnd() const { return hwnd_; }

  // Waits up to `limit` for a recorded message matching `pred`; returns it.
  std::optional<SeenMessage> WaitFor(std::function<bool(const SeenMessage&)> pred,
                                     std::chrono::milliseconds limit);
  void Clear();
  // Every message recorded so far, in order.
  std::vector<SeenMessage> Messages();
  // Brings the window to the front and gives it the keyboard focus.
  void Activate();

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  void Run(int x, int y, int w, int h);
  void Record(const SeenMessage& m);

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<SeenMessage> seen_;
  bool ready_ = false;
  HWND hwnd_ = nullptr;
  DWORD thread_id_ = 0;
  std::thread thread_;
};

// True when Wine reaches an X display (DISPLAY) and the screen has a size.
bool HaveDisplay();

}  // namespace quillmoor::platform::win::testing
