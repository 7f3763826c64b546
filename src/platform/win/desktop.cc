#include "platform/win/desktop.h"

#include "base/win/handle.h"
#include "base/win/wide.h"

namespace quillmoor::platform::win {

using base::win::UniqueDesktop;

std::string desktopName(HDESK desk) {
  wchar_t buf[64] = {};
  DWORD needed = 0;
  if (!GetUserObjectInformationW(desk, UOI_NAME, buf, sizeof buf, &needed)) return {};
  buf[63] = 0;
  return base::win::Narrow(buf);
}

std::string threadDesktopName() { return desktopName(GetThreadDesktop(GetCurrentThreadId())); }

std::optional<std::string> inputDesktopName() {
  UniqueDesktop desk(OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS));
  if (!desk) return std::nullopt;
  std::string name = desktopName(desk.get());
  if (name.empty()) return std::nullopt;
  return name;
}

void attachInputDesktop() {
  UniqueDesktop desk(OpenInputDesktop(0, FALSE, GENERIC_ALL));
  if (!desk) return;
  // The thread keeps using the desktop, so its handle stays open while attached;
  // the one it replaces is closed once the thread has left it.
  thread_local UniqueDesktop attached;
  if (SetThreadDesktop(desk.get())) attached = std::move(desk);
}

}  // namespace quillmoor::platform::win
