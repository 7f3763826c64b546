// The class registry, the handler table and the one window procedure of every
// class the toolkit registers.

#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "win/fault.h"
#include "win/module.h"
#include "win/window.h"

namespace quillmoor::win {
namespace {

constexpr UINT kClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;

using SharedHandler = std::shared_ptr<const Handler>;

struct Registry {
  std::mutex classes_mu;
  // std::less<> lets contains take a string_view without building a std::string.
  std::set<std::string, std::less<>> classes;
  std::shared_mutex handlers_mu;
  // Handlers are shared_ptr so that Dispatch keeps its own copy alive while calling it, even if
  // Forget erases the entry during that call.
  std::unordered_map<HWND, SharedHandler> handlers;
};

Registry& Reg() {
  static Registry registry;
  return registry;
}

// The handler of the window whose CreateWindowExW is running on this thread.
thread_local SharedHandler pending_handler;

// Returns the handler stored for the handle. If none is stored and a CreateWindow call is running
// on this thread, it adopts that call's pending handler and stores it, so WM_NCCREATE and
// WM_CREATE reach the handler before CreateWindowExW returns. try_emplace keeps any entry that was
// stored between the two locks.
SharedHandler Lookup(HWND window) {
  Registry& r = Reg();
  {
    std::shared_lock lock(r.handlers_mu);
    if (auto it = r.handlers.find(window); it != r.handlers.end()) return it->second;
  }
  if (!pending_handler) return nullptr;
  std::unique_lock lock(r.handlers_mu);
  return r.handlers.try_emplace(window, pending_handler).first->second;
}

void Forget(HWND window) {
  Registry& r = Reg();
  std::unique_lock lock(r.handlers_mu);
  r.handlers.erase(window);
}

// On WM_DESTROY the entry is erased whether or not the handler answered, so WM_NCDESTROY and later
// messages go only to DefWindowProcW.
LRESULT Dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (SharedHandler handler = Lookup(window)) {
    if (std::optional<LRESULT> result = (*handler)(window, message, wparam, lparam)) {
      if (message == WM_DESTROY) Forget(window);
      return *result;
    }
  }
  if (message == WM_DESTROY) Forget(window);
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // If Dispatch does not finish, for example because the handler throws, the message answers 0.
  LRESULT result = 0;
  Contained([&] { result = Dispatch(window, message, wparam, lparam); });
  return result;
}

}  // namespace

HINSTANCE Module() {
  static const HINSTANCE module = GetModuleHandleW(nullptr);
  return module;
}

void RegisterClass(std::string_view name, HICON icon, HBRUSH background) {
  Registry& r = Reg();
  std::lock_guard lock(r.classes_mu);
  // A name seen before is ignored, so the first registration's icon and background stay.
  if (r.classes.contains(name)) return;
  const std::wstring wide = Str(name);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = kClassStyle;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = Module();
  wc.hIcon = icon;
  wc.hIconSm = icon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = background;
  wc.lpszClassName = wide.c_str();
  RegisterClassExW(&wc);
  r.classes.emplace(name);
}

HWND CreateWindow(DWORD ex_style, std::string_view class_name, std::string_view title,
                  DWORD style, int x, int y, int width, int height, HWND parent, HMENU menu,
                  Handler handler) {
  SharedHandler shared = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
  // exchange keeps the outer pending handler, so a window created from inside another window's
  // creation messages gets its own handler and the outer one is restored afterwards.
  SharedHandler outer = std::exchange(pending_handler, shared);
  HWND window = CreateWindowExW(ex_style, Str(class_name).c_str(), Str(title).c_str(), style, x,
                                y, width, height, parent, menu, Module(), nullptr);
  pending_handler = std::move(outer);
  // With a null handler no entry is stored, and every message goes to DefWindowProcW.
  if (window != nullptr && shared) {
    Registry& r = Reg();
    std::unique_lock lock(r.handlers_mu);
    r.handlers.try_emplace(window, std::move(shared));
  }
  return window;
}

}  // namespace quillmoor::win
