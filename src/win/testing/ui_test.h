#pragma once
// Driving real windows from tests: find windows and their controls, read their
// state, press buttons and type with real input (SendInput), pump the calling
// thread's messages for a bounded time, and capture a window's pixels.
//
// Under Xvfb the X keyboard focus follows the pointer, so every function that
// types moves the pointer over the target window first. Functions that wait
// pump the calling thread's messages meanwhile, so they work for windows the
// test thread owns.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "win/win32.h"

namespace quillmoor::win::testing {

using std::chrono::milliseconds;

// True when windows can be shown: Wine reaches an X display and the screen has
// a size.
bool HaveDisplay();

// `prefix` made unique to this process and call, for class, mutex and event
// names that must not meet another test's.
std::string UniqueName(std::string_view prefix);

// Dispatches the calling thread's messages for `time`.
void Pump(milliseconds time);

// Dispatches messages until `done` answers true or `limit` passes; returns
// done()'s last answer.
bool PumpUntil(const std::function<bool()>& done, milliseconds limit);

// The first visible top-level window of `class_name` whose title equals `title`
// (empty: any title), waiting up to `limit`. Null when none appeared.
HWND WaitForWindow(std::string_view class_name, std::string_view title, milliseconds limit);

struct ControlInfo {
  HWND hwnd = nullptr;
  std::string class_name;
  int id = 0;
  std::string text;
  RECT rect{};  // screen coordinates
  bool enabled = false;
  bool visible = false;
  bool checked = false;  // buttons only: BM_GETCHECK == BST_CHECKED
};

ControlInfo Describe(HWND control);

// Every descendant control of `top`, in Z order.
std::vector<ControlInfo> Controls(HWND top);

// The control with dialog id `id` among `top`'s descendants, or null.
HWND ControlById(HWND top, int id);

// BM_CLICK: what a click does, through the button's own message handling.
void PressButton(HWND button);

// Moves the pointer to the centre of `window` (absolute SendInput).
bool PointAt(HWND window);

// Moves the pointer over `window`, brings its top-level window forward and gives
// `window` the keyboard focus (also when another thread owns it).
bool Focus(HWND window);

// A real left click at the centre of `window`: pointer move, button down, up.
bool ClickWithMouse(HWND window);
// A real left click at a point of the screen, or of `window`'s client area.
bool ClickAtScreen(POINT point);
bool ClickAt(HWND window, int x, int y);

// Focuses `window` (Focus) and types `text` as real key events
// (KEYEVENTF_UNICODE, one down/up pair per UTF-16 unit). The events are queued:
// pump (or let the owning thread pump) for them to arrive.
bool TypeText(HWND window, std::string_view text);

// Presses and releases a virtual key, with the modifiers held around it, for the
// window that has the focus.
bool PressKey(WORD vk, std::span<const WORD> modifiers = {});

// Keys typed through the X server (XTEST), which Windows programs see as typed,
// not injected: the low-level keyboard hook gets them. A test run through
// src/win/with_x_keys.sh asks that script to press them (QM_XKEY_DIR names the
// folder of the requests). True when someone answers such requests.
bool HaveXKeys();
// Presses and releases `key` (xdotool's key syntax, e.g. "b", "alt+Tab") for the
// window that has the X focus; pumps until the key was pressed (true) or 10 s
// passed (false).
bool PressXKey(std::string_view key);

// SendInput as is; true when every event was taken.
bool SendRaw(std::span<INPUT> events);

// A window's pixels, rows top first, 4 bytes per pixel (blue, green, red, 0).
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgrx;
  COLORREF At(int x, int y) const;
};

// The whole window (frame included) through its window DC (BitBlt).
Picture Capture(HWND window);
// A part of it, in window coordinates (the frame's top-left corner is 0, 0).
Picture Capture(HWND window, const RECT& part);

// Where the client area's top-left corner is in the window's captured picture.
POINT ClientOrigin(HWND window);
// One pixel of the client area, from a fresh capture of the window.
COLORREF ClientPixel(HWND window, int x, int y);

// The clipboard's Unicode text as UTF-8; empty when it holds none or is busy.
std::string ClipboardText();

// Capture once the window's pixels stop changing between two captures 200 ms
// apart (a window of another process may not have painted yet when it shows),
// or the last capture when `limit` passes first.
Picture CaptureSettled(HWND window, milliseconds limit = std::chrono::seconds(5));

// Writes `picture` as `folder`/`name`.png, creating the folder.
base::Status SavePicture(const Picture& picture, const std::string& folder,
                         const std::string& name);

}  // namespace quillmoor::win::testing
