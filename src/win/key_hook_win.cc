// The low-level keyboard hook. It runs on the thread that installed it, inside
// that thread's message loop, so its state needs no lock.

#include <utility>

#include "win/fault.h"
#include "win/module.h"
#include "win/window.h"

namespace quillmoor::win {
namespace {

HHOOK hook_handle = nullptr;
KeyHook key_hook;

bool IsDown(WPARAM message) { return message == WM_KEYDOWN || message == WM_SYSKEYDOWN; }

LRESULT CALLBACK HookProc(int code, WPARAM message, LPARAM lparam) {
  if (code == HC_ACTION && key_hook) {
    const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    bool swallow = false;
    if ((key.flags & LLKHF_INJECTED) == 0) {
      Contained([&] { swallow = key_hook(key, IsDown(message)); });
    }
    if (swallow) return 1;
  }
  return CallNextHookEx(hook_handle, code, message, lparam);
}

}  // namespace

bool InstallKeyHook(KeyHook hook) {
  if (hook_handle == nullptr) {
    hook_handle = SetWindowsHookExW(WH_KEYBOARD_LL, HookProc, Module(), 0);
    if (hook_handle == nullptr) return false;
  }
  key_hook = std::move(hook);
  return true;
}

void RemoveKeyHook() {
  if (hook_handle != nullptr) UnhookWindowsHookEx(hook_handle);
  hook_handle = nullptr;
  key_hook = nullptr;
}

}  // namespace quillmoor::win
