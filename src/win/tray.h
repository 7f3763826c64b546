#pragma once
// The notification-area (tray) icon. UI thread only.

#include <memory>
#include <string_view>

#include "win/win32.h"

namespace quillmoor::win {

class Tray {
 public:
  // Adds the icon (NIM_ADD, icon id 1). Mouse events on it arrive at `window` as
  // `callback_message` with the mouse message in the low word of lParam. The tip
  // is cut to 127 UTF-16 units. nullptr when the shell refused the icon (no
  // notification area yet).
  static std::unique_ptr<Tray> NewTray(HWND window, UINT callback_message, HICON icon,
                                       std::string_view tip);

  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;
  // Removes the icon if Remove has not.
  ~Tray();

  // NIM_MODIFY: the tip always, the icon only when one is given. False when the
  // shell refused it or the icon was removed.
  bool Update(HICON icon, std::string_view tip);

  // NIM_DELETE. Callers remove the icon on exit and whenever they drop the tray.
  void Remove();

 private:
  Tray() = default;

  NOTIFYICONDATAW data_{};
  bool shown_ = false;
};

}  // namespace quillmoor::win
