#pragma once
// The chat window: a line-by-line conversation between technician and host user.
// The same window serves both ends: the technician's is owned by the viewer
// window; the host user's has no owner and stays above other windows. UI thread
// only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/win32.h"

namespace quillmoor::ui {

class chatWindow {
 public:
  // Sends a line to the other side.
  using Send = std::function<void(const std::string& text)>;

  // The window's controls.
  static constexpr int kListId = 0;
  static constexpr int kInputId = 0;
  static constexpr int kSendId = 1;  // "Enviar"; also Enter through dialog handling

  chatWindow(const chatWindow&) = delete;
  chatWindow& operator=(const chatWindow&) = delete;

  // Adds a chat line: the local time, the sender, the text wrapped into rows;
  // scrolls to the end and flashes the caption once. Sender and text are
  // cleaned first (they may come from the other side). Nothing once the window
  // is gone.
  void add(std::string_view sender, std::string_view text);

  // The window is still open (it is in the chat table).
  bool alive() const;

  // Places the controls for the current client size.
  void layout();

  // The window's message handler.
  std::optional<LRESULT> handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND hwnd() const { return hwnd_; }
  HWND list() const { return list_; }
  HWND edit() const { return edit_; }
  HWND btn() const { return btn_; }

 private:
  friend std::shared_ptr<chatWindow> openChat(HWND, std::string_view, std::string_view, Send);
  chatWindow(std::string_view me, Send send);
  void onSend();

  HWND hwnd_ = nullptr;
  HWND list_ = nullptr;
  HWND edit_ = nullptr;
  HWND btn_ = nullptr;
  Send send_;
  std::string me_;
};

// Opens a chat window titled `title`: owned by `owner` when given, else unowned
// and topmost; near the primary screen's top-right corner; focused on its input
// box. Own lines are shown under `me` and handed to `send`. The window keeps the
// object alive while it is open; the caller's pointer stays valid after the user
// closes it (alive() then answers false). Null when Windows refused the window.
std::shared_ptr<chatWindow> openChat(HWND owner, std::string_view title, std::string_view me,
                                     chatWindow::Send send);

// Every open chat window, for the dialog keyboard handling of the message loop.
std::vector<HWND> chatWindows();

}  // namespace quillmoor::ui
