/*
 * Lists the monitors by letting EnumDisplayMonitors call AddMonitor once per monitor, each call
 * appending to the vector passed through the LPARAM; a process-wide mutex serialises whole
 * enumerations.
 */
#include "platform/win/screens.h"

#include <windows.h>

#include <mutex>

#include "base/win/wide.h"

namespace quillmoor::platform::win {
namespace {

std::mutex enum_mu;

BOOL CALLBACK AddMonitor(HMONITOR mon, HDC, LPRECT, LPARAM param) {
  auto& list = *reinterpret_cast<std::vector<Screen>*>(param);
  MONITORINFOEXW mi{};
  mi.cbSize = sizeof mi;
  if (GetMonitorInfoW(mon, &mi)) {
    const RECT& r = mi.rcMonitor;
    // The index is the list size before the push, and a monitor whose info cannot be read is not
    // pushed, so indices stay 0, 1, 2 without gaps.
    list.push_back(Screen{static_cast<int>(list.size()), r.left, r.top, r.right - r.left,
                          r.bottom - r.top, (mi.dwFlags & MONITORINFOF_PRIMARY) != 0,
                          base::win::Narrow(mi.szDevice)});
  }
  return TRUE;
}

}  // namespace

static_assert(sizeof(MONITORINFOEXW) == 104);

std::vector<Screen> ListScreens() {
  std::lock_guard lock(enum_mu);
  std::vector<Screen> list;
  EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&list));
  return list;
}

}  // namespace quillmoor::platform::win
