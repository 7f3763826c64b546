#pragma once
// The notification-area (tray) icon. UI thread only.

#include <memory>
#include <string_view>

#include "win/win32.h"

namespace quillmoor::win {

class Tray {
 public:
  // Makes the icon (icon id 1) and tries to Add it; check Shown. Mouse events on
  // it arrive at `window` as `callback_message` with the mouse message in the low
  // word of lParam. The tip is cut to 127 UTF-16 units.
  static std::unique_ptr<Tray> NewTray(HWND window, UINT callback_message, HICON icon,
                                       std::string_view tip);

  // The message the shell broadcasts when its taskbar (re)starts: every icon
  // must be added again then (call Add).
  static UINT TaskbarCreatedMessage();

  // NIM_ADD, or NIM_MODIFY when the shell already has this icon (an earlier add
  // that timed out, or a taskbar that kept it). False while the shell has no
  // notification area; callers try again on TaskbarCreatedMessage.
  bool Add();
  bool Shown() const { return shown_; }

  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;
  // Removes the icon if Remove has not.
  ~Tray();

  // NIM_MODIFY: the tip always, the icon only when one is given; both are kept
  // for a later Add. False when the icon is not shown or the shell refused it.
  bool Update(HICON icon, std::string_view tip);

  // NIM_DELETE. Callers remove the icon on exit and whenever they drop the tray.
  void Remove();

 private:
  Tray() = default;

  NOTIFYICONDATAW data_{};
  bool shown_ = false;
};

}  // namespace quillmoor::win
