// Wrappers over system calls that differ between Windows versions; each newer
// function is looked up by name (sys_lookup.h) and falls back when absent.

#include "platform/win/dpi.h"
#include "win/sys_lookup.h"
#include "win/window.h"

namespace quillmoor::win {
namespace {

// Values passed to ChangeWindowMessageFilterEx and SetWindowDisplayAffinity.
constexpr DWORD kMsgFilterAllow = 1;           // MSGFLT_ALLOW
constexpr DWORD kExcludeFromCapture = 0x11;    // WDA_EXCLUDEFROMCAPTURE
constexpr int kDefaultDpi = 96;

}  // namespace

// When ChangeWindowMessageFilterEx is absent, nothing is called and nothing is reported.
void AllowMessage(HWND window, UINT message) {
  using Fn = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
  if (auto allow = Sys<Fn>("user32.dll", "ChangeWindowMessageFilterEx")) {
    allow(window, message, kMsgFilterAllow, nullptr);
  }
}

int DPI(HWND window) {
  using Fn = UINT(WINAPI*)(HWND);
  auto get = Sys<Fn>("user32.dll", "GetDpiForWindow");
  const UINT dpi = get ? get(window) : 0;
  // A zero answer or an absent function both give 96; for example, 144 is returned as is.
  return dpi != 0 ? static_cast<int>(dpi) : kDefaultDpi;
}

void EnableDPIAwareness() { platform::win::MakeDpiAware(); }

bool ExcludeFromCapture(HWND window) {
  using Fn = BOOL(WINAPI*)(HWND, DWORD);
  auto set = Sys<Fn>("user32.dll", "SetWindowDisplayAffinity");
  // False both when the function is absent and when it refuses; short-circuiting skips the call
  // when it is absent.
  return set && set(window, kExcludeFromCapture);
}

bool ShellExecute(HWND owner, std::string_view verb, std::string_view file,
                  std::string_view parameters) {
  using Fn = HINSTANCE(WINAPI*)(HWND, const wchar_t*, const wchar_t*, const wchar_t*,
                                const wchar_t*, INT);
  auto run = Sys<Fn>("shell32.dll", "ShellExecuteW");
  if (!run) return false;
  const std::wstring v = Str(verb), f = Str(file), p = Str(parameters);
  // Empty parameters are passed as null, not as an empty string; there is never a working
  // directory.
  const HINSTANCE r = run(owner, v.c_str(), f.c_str(), parameters.empty() ? nullptr : p.c_str(),
                          nullptr, SW_SHOWNORMAL);
  // ShellExecuteW answers a value above 32 on success: 33 gives true, 32 gives false.
  return reinterpret_cast<INT_PTR>(r) > 32;
}

}  // namespace quillmoor::win
