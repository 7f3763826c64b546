#pragma once
// The viewer window's object, shared by its files: viewer_window_win.cc (the
// window, painting, mouse, keys and the session's callbacks) and
// viewer_commands_win.cc (toolbar commands and menus). UI thread, except where a
// member says otherwise.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "client/establish.h"
#include "proto/device_id.h"
#include "session/viewer.h"
#include "ui/tools/chat.h"
#include "ui/viewer/key_rules.h"
#include "ui/viewer/prompt.h"
#include "ui/viewer/viewer_view.h"
#include "ui/viewer/viewer_window.h"
#include "win/menu.h"
#include "win/win32.h"
#include "win/window.h"

namespace quillmoor::ui {

inline RECT RectOf(const Box& b) { return {b.left, b.top, b.right, b.bottom}; }

class viewerWindow;
// Every open viewer window.
std::map<HWND, std::shared_ptr<viewerWindow>>& viewerTable();

// Installs the low-level keyboard hook while any viewer window exists, removes it
// when none is left.
void updateKeyboardHook();

class viewerWindow : public std::enable_shared_from_this<viewerWindow> {
 public:
  viewerWindow(const ViewerShared& shared, client::Session s, std::string password)
      : shared_(shared),
        id_(proto::NormalizeID(s.Peer)),
        peer_(proto::FormatID(s.Peer)),
        path_(s.Path),
        name_(s.Name),
        password_(std::move(password)),
        session_(std::move(s)) {}

  bool open();
  HWND hwnd() const { return hwnd_; }
  const std::string& id() const { return id_; }
  bool closing() const { return closing_; }

  // The keyboard hook's rules for a key typed while this window is in front.
  bool onKey(const KBDLLHOOKSTRUCT& k, bool down) {
    if (!v_) return false;
    const KeyPlace place{.viewer_in_front = true,
                         .prompt_open = promptWindow() != nullptr,
                         .moving = moving_,
                         .cursor_on_frame = cursorOnFrame()};
    const TypedKey key{.vk = k.vkCode,
                       .scan = k.scanCode,
                       .extended = (k.flags & LLKHF_EXTENDED) != 0,
                       .down = down};
    const KeyDecision d = DecideKey(keys_, place, key, [](uint32_t vk) {
      return MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    });
    if (d.action == KeyDecision::kSend) v_->Key(d.code, d.extended, d.released);
    return d.action != KeyDecision::kPass;
  }

  void endSession() {
    closing_ = true;
    if (v_ && !v_->Closed()) {
      v_->Close();  // OnClose follows: remoteClosed destroys the window
    } else {
      DestroyWindow(hwnd_);
    }
  }

 private:
  session::ViewerCallbacks callbacks();
  // Runs `fn` on the UI thread while this window is open.
  void onUI(std::function<void(viewerWindow&)> fn) {
    win::Invoke([weak = weak_from_this(), fn = std::move(fn)] {
      if (auto self = weak.lock(); self && !self->gone_) fn(*self);
    });
  }

  std::optional<LRESULT> handle(HWND w, UINT m, WPARAM wp, LPARAM lp);
  void command(int id);
  ViewRect view() const;
  void paint(HDC target, const PAINTSTRUCT& ps);
  void paintToolbar(HDC dc, const RECT& client);
  void paintImage(HDC dc, const ViewRect& v);
  void paintCursor(HDC dc, const ViewRect& v);
  void onFrame(const std::vector<codec::Rect>& rects, bool resized);
  void pointerChanged(const session::Pointer& before, const session::Pointer& now);
  void remoteClosed(const std::string& reason);
  void alert(const std::string& text, UINT icon);
  void invalidate(const Box& b) {
    const RECT r = RectOf(b);
    InvalidateRect(hwnd_, &r, FALSE);
  }
  void invalidateToolbar() {
    RECT client;
    GetClientRect(hwnd_, &client);
    invalidate({0, kTabStripH, client.right, kViewTop});
  }
  void onMouse(UINT m, WPARAM wp, LPARAM lp);
  void onDestroy();
  void toggleFullscreen();
  int menuAt(int button, const std::vector<win::MenuItem>& items);
  void monitorMenu();
  void qualityMenu();
  void actionsMenu();
  void askReboot();
  // The chat with the host's user, opened when needed; null when Windows refused.
  chatWindow* openChatWindow();
  bool cursorOnFrame() const;
  // Sends a release for every key still down on the remote.
  void releaseAllKeys() {
    if (!v_) return;
    for (const KeyDecision& d : ReleaseAll(keys_)) v_->Key(d.code, d.extended, true);
  }

  const ViewerShared shared_;
  const std::string id_, peer_, path_, name_, password_;
  client::Session session_;  // its connection moves to the viewer at start
  HWND hwnd_ = nullptr;
  std::unique_ptr<session::Viewer> v_;
  std::vector<HWND> buttons_;

  std::mutex mu_;  // guards the fields written by session tasks
  session::Pointer pointer_;
  session::Stats stats_;
  session::Ctrl info_;
  int screen_ = 0;

  // UI thread only.
  int remote_w_ = 0, remote_h_ = 0;
  std::string quality_ = "balanced";
  int fps_ = 30;
  base::TimePoint last_local_move_{};
  bool inside_ = false, tracking_ = false;
  bool fullscreen_ = false;
  LONG_PTR saved_style_ = 0;
  RECT saved_rect_{};
  bool closing_ = false;
  std::atomic<bool> gone_{false};
  bool privacy_ = false;
  bool rebooting_ = false;
  std::string wait_text_;
  int remote_btns_ = 0;
  KeyState keys_;
  std::shared_ptr<chatWindow> chat_;
  bool moving_ = false;
};

}  // namespace quillmoor::ui
