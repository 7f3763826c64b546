/*
 * Handles the viewer window's toolbar commands. command dispatches each button id, and each menu
 * button builds a popup list from the window's state, shows it under the button through menuAt and
 * turns the chosen id back into a call on the session v_. Every menu uses its own id range:
 * monitors 1000 + index, quality 2000 to 2003 and frame rates 2010/2011, actions 3001 to 3003; 0
 * means the menu was dismissed. info_ and screen_ are read under mu_, and the lock is released
 * before any menu or message box opens.
 */
#include <string>
#include <utility>
#include <vector>

#include "ui/main/texts.h"
#include "ui/viewer/texts.h"
#include "ui/viewer/viewer_window_win.h"
#include "win/menu.h"
#include "win/window.h"

namespace quillmoor::ui {

void viewerWindow::command(int id) {
  // With no session, every command is ignored, including those that would only change the window.
  if (!v_) return;
  switch (id) {
    case kCmdMonitor:
      monitorMenu();
      break;
    case kCmdQuality:
      qualityMenu();
      break;
    case kCmdActions:
      actionsMenu();
      break;
    case kCmdChat:
      // openChatWindow reuses a live chat window or makes a new one; if it returns null, nothing
      // is shown.
      if (chatWindow* chat = openChatWindow()) {
        ShowWindow(chat->hwnd(), SW_SHOW);
        SetForegroundWindow(chat->hwnd());
      }
      break;
    case kCmdRefresh:
      v_->RequestRefresh();
      break;
    case kCmdFullscreen:
      toggleFullscreen();
      break;
    case kCmdCtrlAltDel:
      v_->SendCtrlAltDel();
      break;
    case kCmdEnd:
      endSession();
      break;
    // When privacy is on, the button offers to remove it with "Tirar tela preta"; when off, it
    // reads "Tela preta".
    case kCmdPrivacy:
      privacy_ = !privacy_;
      v_->SetPrivacy(privacy_);
      win::SetText(GetDlgItem(hwnd_, kCmdPrivacy), privacy_ ? text::kPrivacyOn : text::kPrivacyOff);
      break;
  }
}

// Opens `items` below the left edge of toolbar button `button`; the chosen id or 0.
int viewerWindow::menuAt(int button, const std::vector<win::MenuItem>& items) {
  // If the button is missing, the menu falls back to a client point at the top of the view,
  // converted to screen coordinates; GetWindowRect already gives screen coordinates.
  POINT p{8, kViewTop};
  if (HWND b = GetDlgItem(hwnd_, button)) {
    RECT r;
    GetWindowRect(b, &r);
    p = {r.left, r.bottom};
  } else {
    ClientToScreen(hwnd_, &p);
  }
  return win::PopupMenu(hwnd_, p.x, p.y, items);
}

void viewerWindow::monitorMenu() {
  std::vector<win::MenuItem> items;
  {
    // The entries are copied under the lock, and the lock is released before menuAt so it is not
    // held while the menu is open.
    std::lock_guard lock(mu_);
    for (int i = 0; i < static_cast<int>(info_.Screens.size()); ++i) {
      items.push_back({.ID = 1000 + i, .Text = MonitorEntry(i, info_.Screens[i]),
                       .Checked = i == screen_});
    }
  }
  // The disabled placeholder has id 1, which is below 1000, so it is filtered out just like a
  // dismissed menu's 0.
  if (items.empty()) items.push_back({.ID = 1, .Text = std::string(text::kNoMonitor), .Disabled = true});
  const int chosen = menuAt(kCmdMonitor, items);
  if (chosen < 1000) return;
  {
    std::lock_guard lock(mu_);
    // Choosing the second entry, for example, returns 1001 and selects screen 1.
    screen_ = chosen - 1000;
  }
  v_->SetScreen(chosen - 1000);
}

void viewerWindow::actionsMenu() {
  const std::vector<win::MenuItem> items = {
      {.ID = 3001, .Text = std::string(text::kCtrlAltDel)},
      {.ID = 3002, .Text = std::string(text::kRebootEntry)},
      {.Separator = true},
      {.ID = 3003, .Text = std::string(text::kRefreshEntry)},
  };
  switch (menuAt(kCmdActions, items)) {
    case 3001:
      v_->SendCtrlAltDel();
      break;
    case 3002:
      askReboot();
      break;
    case 3003:
      v_->RequestRefresh();
      break;
  }
}

chatWindow* viewerWindow::openChatWindow() {
  if (!chat_ || !chat_->alive()) {
    chat_ = openChat(hwnd_, std::string(text::kChatTitle) + peer_, text::kChatMe, [weak = weak_from_this()](const std::string& t) {
      // The weak reference means a chat that outlives this window sends nothing instead of
      // touching the window.
      if (auto self = weak.lock(); self && self->v_) self->v_->SendChat(t);
    });
  }
  return chat_.get();
}

void viewerWindow::askReboot() {
  bool installed;
  {
    std::lock_guard lock(mu_);
    // This flag selects the reboot question's wording for a host that runs as a service.
    installed = info_.Installed;
  }
  if (win::MessageBox(hwnd_, RebootQuestion(peer_, installed), text::kProduct,
                      MB_YESNO | MB_ICONWARNING) == IDYES) {
    v_->Reboot();
  }
}

void viewerWindow::qualityMenu() {
  std::vector<win::MenuItem> items;
  // 4 is the number of kQualities entries; the ticked entry is the one whose name equals quality_.
  for (int i = 0; i < 4; ++i) {
    items.push_back({.ID = 2000 + i, .Text = std::string(text::kQualities[i].label),
                     .Checked = quality_ == text::kQualities[i].name});
  }
  items.push_back({.Separator = true});
  items.push_back({.ID = 2010, .Text = std::string(text::kFps30), .Checked = fps_ == 30});
  items.push_back({.ID = 2011, .Text = std::string(text::kFps60), .Checked = fps_ == 60});
  const int chosen = menuAt(kCmdQuality, items);
  if (chosen >= 2000 && chosen < 2004) {
    // For example, 2001 picks kQualities[1] and sends "balanced".
    quality_ = std::string(text::kQualities[chosen - 2000].name);
    v_->SetQuality(quality_);
  } else if (chosen == 2010 || chosen == 2011) {
    fps_ = chosen == 2010 ? 30 : 60;
    v_->SetFPS(fps_);
  }
}

void viewerWindow::toggleFullscreen() {
  if (!fullscreen_) {
    // The style and rectangle are saved only on entering fullscreen, so leaving it restores the
    // exact previous frame and position.
    saved_style_ = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    GetWindowRect(hwnd_, &saved_rect_);
    SetWindowLongPtrW(hwnd_, GWL_STYLE,
                      (saved_style_ & ~LONG_PTR{0xCF0000}) | WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    // The window covers the primary screen's full size, starting at its origin.
    SetWindowPos(hwnd_, nullptr, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                 GetSystemMetrics(SM_CYSCREEN), SWP_NOZORDER | SWP_FRAMECHANGED);
  } else {
    SetWindowLongPtrW(hwnd_, GWL_STYLE, saved_style_);
    SetWindowPos(hwnd_, nullptr, saved_rect_.left, saved_rect_.top,
                 saved_rect_.right - saved_rect_.left, saved_rect_.bottom - saved_rect_.top,
                 SWP_NOZORDER | SWP_FRAMECHANGED);
  }
  fullscreen_ = !fullscreen_;
  win::SetText(GetDlgItem(hwnd_, kCmdFullscreen), fullscreen_ ? text::kWindowed : text::kFullscreen);
  // Forces a repaint so the image is laid out for the new client size.
  InvalidateRect(hwnd_, nullptr, FALSE);
}

}  // namespace quillmoor::ui
