/*
 * Implements the window test library with plain Win32 calls. A bounded message pump built on
 * PeekMessage and MsgWaitForMultipleObjects serves every helper that waits. Controls are listed
 * through EnumChildWindows, and input is injected through SendInput with absolute pointer moves. X
 * key presses are handed to another process as files in a folder; a request counts as pressed once
 * its file is gone.
 */
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/win/wide.h"
#include "win/testing/ui_test.h"
#include "win/window.h"

namespace quillmoor::win::testing {
namespace {

// Longest time a pump sleeps between passes when no input arrives.
constexpr auto kPumpSlice = milliseconds(5);

void DispatchPending() {
  MSG msg;
  // At most 10,000 messages per call, so a steady flood cannot keep PumpUntil from checking `done`
  // and its deadline.
  for (int i = 0; i < 10'000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

std::string ClassOf(HWND window) {
  wchar_t name[256];
  const int n = GetClassNameW(window, name, 256);
  // GetClassNameW returns 0 on failure, which gives an empty name; the max guards against a
  // negative length.
  return base::win::Narrow(std::wstring_view(name, static_cast<size_t>(std::max(n, 0))));
}

bool IsButton(const std::string& class_name) {
  // Both spellings count as a button class.
  return class_name == "Button" || class_name == "BUTTON";
}

INPUT MouseEvent(DWORD flags, LONG dx = 0, LONG dy = 0) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = dx;
  in.mi.dy = dy;
  in.mi.dwFlags = flags;
  return in;
}

INPUT KeyEvent(WORD vk, WORD scan, DWORD flags) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = scan;
  in.ki.dwFlags = flags;
  return in;
}

}  // namespace

bool Focus(HWND window) {
  if (!PointAt(window)) return false;
  HWND top = GetAncestor(window, GA_ROOT);
  SetForegroundWindow(top);
  const DWORD owner = GetWindowThreadProcessId(window, nullptr);
  const DWORD self = GetCurrentThreadId();
  // Attaches to the owning thread's input state only for another thread's window, so SetFocus can
  // reach it; detaches right after.
  const bool attach = owner != self && AttachThreadInput(self, owner, TRUE);
  SetFocus(window);
  if (attach) AttachThreadInput(self, owner, FALSE);
  return true;
}

bool HaveDisplay() {
  return GetSystemMetrics(SM_CXSCREEN) > 0 && GetSystemMetrics(SM_CYSCREEN) > 0;
}

std::string UniqueName(std::string_view prefix) {
  // Process id plus a counter shared by all calls, so names differ across processes and across
  // calls.
  static std::atomic<int> counter{0};
  return std::string(prefix) + "-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(counter.fetch_add(1));
}

void Pump(milliseconds time) {
  // `done` never answers true, so this always pumps for the full time.
  PumpUntil([] { return false; }, time);
}

bool PumpUntil(const std::function<bool()>& done, milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Dispatches before checking, so `done` sees the effects of the messages just handled; with a
    // zero limit exactly one pass runs.
    DispatchPending();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Sleeps up to one slice, waking early when input arrives.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(kPumpSlice.count()),
                              QS_ALLINPUT);
  }
}

HWND WaitForWindow(std::string_view class_name, std::string_view title, milliseconds limit) {
  const std::wstring cls = Str(class_name);
  HWND found = nullptr;
  PumpUntil(
      [&] {
        for (HWND w = FindWindowExW(nullptr, nullptr, cls.c_str(), nullptr); w != nullptr;
             w = FindWindowExW(nullptr, w, cls.c_str(), nullptr)) {
          // Hidden windows are skipped; the first visible window of the class with a matching
          // title wins.
          if (IsWindowVisible(w) && (title.empty() || GetText(w) == title)) {
            found = w;
            return true;
          }
        }
        return false;
      },
      limit);
  return found;
}

ControlInfo Describe(HWND control) {
  ControlInfo info;
  info.hwnd = control;
  info.class_name = ClassOf(control);
  info.id = GetDlgCtrlID(control);
  info.text = GetText(control);
  GetWindowRect(control, &info.rect);
  info.enabled = IsWindowEnabled(control);
  info.visible = IsWindowVisible(control);
  // Only buttons are asked for their check state; other classes always report false.
  info.checked = IsButton(info.class_name) && Checked(control);
  return info;
}

std::vector<ControlInfo> Controls(HWND top) {
  std::vector<HWND> children;
  EnumChildWindows(
      top,
      [](HWND child, LPARAM out) {
        // EnumChildWindows visits descendants at every depth, not only direct children.
        reinterpret_cast<std::vector<HWND>*>(out)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  std::vector<ControlInfo> infos;
  infos.reserve(children.size());
  for (HWND child : children) infos.push_back(Describe(child));
  return infos;
}

HWND ControlById(HWND top, int id) {
  // Lists every control each time; the first one with the id wins, and none gives null.
  for (const ControlInfo& c : Controls(top)) {
    if (c.id == id) return c.hwnd;
  }
  return nullptr;
}

void PressButton(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }

namespace {

// An absolute move to a screen point, rounded to the nearest of the 65536 steps.
INPUT MoveTo(POINT p) {
  // At least 2 keeps w - 1 from being 0; on a 1024-pixel screen, x 512 maps to MulDiv(512, 65535,
  // 1023) = 32800.
  const int w = std::max(2, GetSystemMetrics(SM_CXSCREEN));
  const int h = std::max(2, GetSystemMetrics(SM_CYSCREEN));
  return MouseEvent(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, MulDiv(p.x, 65535, w - 1),
                    MulDiv(p.y, 65535, h - 1));
}

}  // namespace

bool PointAt(HWND window) {
  RECT r{};
  if (!GetWindowRect(window, &r)) return false;
  // The centre of the window rect, in screen coordinates.
  INPUT move = MoveTo({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  return SendRaw({&move, 1});
}

bool ClickWithMouse(HWND window) {
  if (!PointAt(window)) return false;
  // Buttons press and release at wherever PointAt left the pointer.
  INPUT click[] = {MouseEvent(MOUSEEVENTF_LEFTDOWN), MouseEvent(MOUSEEVENTF_LEFTUP)};
  return SendRaw(click);
}

bool ClickAtScreen(POINT point) {
  INPUT click[] = {MoveTo(point), MouseEvent(MOUSEEVENTF_LEFTDOWN),
                   MouseEvent(MOUSEEVENTF_LEFTUP)};
  return SendRaw(click);
}

bool ClickAt(HWND window, int x, int y) {
  POINT p{x, y};
  // Client coordinates are converted to screen coordinates first; a failed conversion sends
  // nothing.
  return ClientToScreen(window, &p) && ClickAtScreen(p);
}

bool TypeText(HWND window, std::string_view text) {
  if (!Focus(window)) return false;
  std::vector<INPUT> events;
  // One event pair per UTF-16 unit, so a character outside the BMP gives two pairs.
  for (wchar_t unit : base::win::Wide(text)) {
    // With KEYEVENTF_UNICODE the unit goes in the scan field and the virtual key stays 0.
    events.push_back(KeyEvent(0, unit, KEYEVENTF_UNICODE));
    events.push_back(KeyEvent(0, unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP));
  }
  return SendRaw(events);
}

bool PressKey(WORD vk, std::span<const WORD> modifiers) {
  std::vector<INPUT> events;
  // Modifiers go down in the given order and come up in reverse, around the key.
  for (WORD m : modifiers) events.push_back(KeyEvent(m, 0, 0));
  events.push_back(KeyEvent(vk, 0, 0));
  events.push_back(KeyEvent(vk, 0, KEYEVENTF_KEYUP));
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) {
    events.push_back(KeyEvent(*m, 0, KEYEVENTF_KEYUP));
  }
  return SendRaw(events);
}

namespace {
std::string XKeyDir() {
  const char* dir = std::getenv("QM_XKEY_DIR");
  return dir ? dir : "";
}
}  // namespace

bool HaveXKeys() { return !XKeyDir().empty(); }

bool PressXKey(std::string_view key) {
  const std::string dir = XKeyDir();
  if (dir.empty()) return false;
  // Written under a temporary name and then renamed, so the watcher never reads a half-written
  // request.
  const std::wstring tmp = Str(dir + "/request.tmp"), request = Str(dir + "/request");
  {
    std::ofstream f(std::filesystem::path(tmp), std::ios::trunc);
    f << key;
    // Checked after writing, so a failed write also returns false.
    if (!f) return false;
  }
  if (!MoveFileExW(tmp.c_str(), request.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
  // The request counts as pressed once its file has been removed.
  return PumpUntil([&] { return GetFileAttributesW(request.c_str()) == INVALID_FILE_ATTRIBUTES; },
                   std::chrono::seconds(10));
}

bool SendRaw(std::span<INPUT> events) {
  // Nothing to send counts as success, without calling SendInput.
  if (events.empty()) return true;
  return SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT)) ==
         events.size();
}

std::string ClipboardText() {
  // A clipboard that cannot be opened gives empty text.
  if (!OpenClipboard(nullptr)) return {};
  std::string text;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
      // Reads the clipboard text up to its terminating null.
      text = base::win::Narrow(p);
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return text;
}

}  // namespace quillmoor::win::testing
