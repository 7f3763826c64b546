/*
 * Sets the process's DPI awareness to the highest level the running Windows offers and reads back
 * which level is in force. MakeDpiAware tries per-monitor v2, then per-monitor through the same
 * context call, then the shcore per-monitor call, and only when all three fail the oldest
 * system-aware call. CurrentDpiAwareness reads the thread's awareness context where those calls
 * exist and otherwise can only tell system-aware from unaware. Each newer function is found by
 * name at run time and cached in a static, so the program still loads where it is absent.
 */
#include "platform/win/dpi.h"

#include <windows.h>

namespace quillmoor::platform::win {
namespace {

// The calls below are looked up at run time: each exists only from some Windows
// version on (per-monitor v2 from Windows 10 1703, shcore's from 8.1).
using DpiContext = HANDLE;
const DpiContext kPerMonitorV2Context = reinterpret_cast<DpiContext>(static_cast<intptr_t>(-4));
const DpiContext kPerMonitorContext = reinterpret_cast<DpiContext>(static_cast<intptr_t>(-3));
constexpr int kProcessPerMonitorAware = 2;  // PROCESS_PER_MONITOR_DPI_AWARE

template <typename Fn>
Fn Lookup(const wchar_t* module, const char* name) {
  // A module already loaded is used as is; otherwise it is loaded and stays loaded. A missing
  // module or function gives nullptr.
  HMODULE m = GetModuleHandleW(module);
  if (m == nullptr) m = LoadLibraryW(module);
  return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

bool SetContext(DpiContext context) {
  using Fn = BOOL(WINAPI*)(DpiContext);
  // Looked up once, on the first call; when it is missing every call returns false.
  static const auto set = Lookup<Fn>(L"user32.dll", "SetProcessDpiAwarenessContext");
  return set && set(context);
}

bool SetShcorePerMonitor() {
  using Fn = HRESULT(WINAPI*)(int);
  static const auto set = Lookup<Fn>(L"shcore.dll", "SetProcessDpiAwareness");
  return set && SUCCEEDED(set(kProcessPerMonitorAware));
}

// From the thread's awareness context (Windows 10 1607 on); nothing before.
bool FromContext(DpiAwareness& out) {
  using Get = DpiContext(WINAPI*)();
  using Equal = BOOL(WINAPI*)(DpiContext, DpiContext);
  using Awareness = int(WINAPI*)(DpiContext);
  static const auto get = Lookup<Get>(L"user32.dll", "GetThreadDpiAwarenessContext");
  static const auto equal = Lookup<Equal>(L"user32.dll", "AreDpiAwarenessContextsEqual");
  static const auto awareness = Lookup<Awareness>(L"user32.dll", "GetAwarenessFromDpiAwarenessContext");
  if (!get || !equal || !awareness) return false;
  const DpiContext context = get();
  // Checked before the awareness number, because a v2 context reports the same per-monitor
  // awareness as v1 and would otherwise come out as kPerMonitor.
  if (equal(context, kPerMonitorV2Context)) {
    out = DpiAwareness::kPerMonitorV2;
    return true;
  }
  // 0, 1 and 2 are the unaware, system and per-monitor awareness values; anything else returns
  // false so CurrentDpiAwareness falls back.
  switch (awareness(context)) {
    case 0: out = DpiAwareness::kUnaware; return true;
    case 1: out = DpiAwareness::kSystem; return true;
    case 2: out = DpiAwareness::kPerMonitor; return true;
    default: return false;
  }
}

}  // namespace

DpiAwareness CurrentDpiAwareness() {
  DpiAwareness a{};
  if (FromContext(a)) return a;
  // Without the newer calls only the legacy flag is known, and it cannot show per-monitor
  // awareness.
  return IsProcessDPIAware() ? DpiAwareness::kSystem : DpiAwareness::kUnaware;
}

DpiAwareness MakeDpiAware() {
  // Each later call runs only when the earlier ones failed or are missing; SetProcessDPIAware's
  // result is not checked.
  if (!SetContext(kPerMonitorV2Context) && !SetContext(kPerMonitorContext) && !SetShcorePerMonitor()) {
    SetProcessDPIAware();
  }
  // Returns the level read back rather than the one asked for, so a refused call still reports
  // what is actually in force.
  return CurrentDpiAwareness();
}

}  // namespace quillmoor::platform::win
