#pragma once
// The desktop that receives input (normal desktop, secure desktop, lock screen)
// and the calling thread's attachment to it. Attachment is per thread: the
// capture and input threads each call these for themselves.

#include <windows.h>

#include <optional>
#include <string>

namespace quillmoor::platform::win {

// The name of `desk` (UOI_NAME, at most 64 units); empty on failure.
std::string desktopName(HDESK desk);
// The name of the calling thread's desktop.
std::string threadDesktopName();
// The name of the input desktop; nullopt when it cannot be opened or has no name.
std::optional<std::string> inputDesktopName();
// Opens the input desktop with full access and makes it the calling thread's
// desktop. On success the desktop handle stays open for the thread's use.
void attachInputDesktop();

}  // namespace quillmoor::platform::win
