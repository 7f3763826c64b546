/*
 * Creates and runs the chat window. openChat builds a top-level window whose handler lambda holds
 * a shared_ptr to the chatWindow, creates the list, edit and send-button children, lays them out
 * and records the window in a process-wide table keyed by HWND. That table is the shared state:
 * handle drops the entry on WM_DESTROY, alive checks it, and add does nothing once the entry is
 * gone, so callers may keep their pointer after the window closes. Typed text goes from the edit
 * through onSend to the send callback and back into the list through add.
 */
#include <ctime>
#include <map>

#include "base/local_time.h"
#include "ui/tools/chat.h"
#include "ui/tools/chat_text.h"
#include "win/draw.h"
#include "win/theme.h"
#include "win/window.h"

namespace quillmoor::ui {
namespace {

constexpr std::string_view kClass = "QuillmoorChat";

// The chat table: every open chat window. UI thread only.
std::map<HWND, chatWindow*>& Table() {
  // The map holds raw pointers only; each object is kept alive by the shared_ptr captured in its
  // window handler and by callers' copies, not by this map.
  static std::map<HWND, chatWindow*> table;
  return table;
}

void Place(HWND control, const Placement& box) {
  MoveWindow(control, box.x, box.y, box.width, box.height, TRUE);
}

std::string Now() { return ChatStamp(base::LocalCalendarTime(std::time(nullptr))); }

}  // namespace

chatWindow::chatWindow(std::string_view me, Send send) : send_(std::move(send)), me_(me) {}

std::shared_ptr<chatWindow> openChat(HWND owner, std::string_view title, std::string_view me,
                                     chatWindow::Send send) {
  // The theme is set up lazily, only when no default font exists yet.
  if (!win::ThemeFont(win::FontRole::kDefault)) win::initTheme(owner);
  win::RegisterClass(kClass, win::AppIcon(), nullptr);
  std::shared_ptr<chatWindow> chat(new chatWindow(me, std::move(send)));
  const Placement frame = ChatFrame(GetSystemMetrics(SM_CXSCREEN), win::ScaleFactor());
  // The handler holds the object until the toolkit drops it after WM_DESTROY.
  HWND hwnd = win::CreateWindow(
      owner ? 0 : WS_EX_TOPMOST, kClass, title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, frame.x,
      frame.y, frame.width, frame.height, owner, nullptr,
      [chat](HWND w, UINT m, WPARAM wp, LPARAM lp) { return chat->handle(w, m, wp, lp); });
  // On failure nothing is put in the table and the caller gets null.
  if (!hwnd) return nullptr;
  // hwnd_ is set only after creation returns, so WM_SIZE sent during creation reaches handle while
  // list_ is still null.
  chat->hwnd_ = hwnd;
  chat->list_ = win::Control(hwnd, "LISTBOX", "", WS_VSCROLL | LBS_NOINTEGRALHEIGHT,
                             WS_EX_CLIENTEDGE, 0, 0, 10, 10, chatWindow::kListId);
  chat->edit_ = win::Control(hwnd, "EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 0,
                             0, 10, 10, chatWindow::kInputId);
  // As the default push button, Enter in the edit arrives as a WM_COMMAND for kSendId when the
  // message loop does dialog keyboard handling.
  chat->btn_ = win::Control(hwnd, "BUTTON", kChatSend, WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 10,
                            10, chatWindow::kSendId);
  const auto font = reinterpret_cast<WPARAM>(win::ThemeFont(win::FontRole::kDefault));
  for (HWND control : {chat->list_, chat->edit_, chat->btn_}) {
    SendMessageW(control, WM_SETFONT, font, TRUE);
  }
  // Children start at 10×10 at the origin, and the creation-time WM_SIZE was skipped, so they are
  // sized here.
  chat->layout();
  Table()[hwnd] = chat.get();
  win::Show(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  SetFocus(chat->edit_);
  return chat;
}

std::vector<HWND> chatWindows() {
  std::vector<HWND> windows;
  // This returns a copy, so callers may destroy windows while walking the result; DestroyWindow
  // erases from the map.
  for (const auto& [hwnd, chat] : Table()) windows.push_back(hwnd);
  return windows;
}

bool chatWindow::alive() const {
  const auto it = Table().find(hwnd_);
  // The pointer is compared too, so a reused HWND value held by another chatWindow does not count.
  return it != Table().end() && it->second == this;
}

void chatWindow::layout() {
  RECT client;
  if (!GetClientRect(hwnd_, &client)) return;
  const ChatLayout l = LayOutChat(client.right, client.bottom, win::ScaleFactor());
  Place(list_, l.list);
  Place(edit_, l.input);
  Place(btn_, l.send);
}

void chatWindow::add(std::string_view sender, std::string_view text) {
  // After destruction list_ and hwnd_ are dead handles; this guard turns add into a no-op.
  if (!alive()) return;
  LRESULT last = LB_ERR;
  // Now() is evaluated once, so every wrapped row of one message carries the same stamp.
  for (const std::string& row : ChatRows(Now(), sender, text)) {
    const std::wstring wide = win::Str(row);
    last = SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  }
  // last is the index of the newest row; it is skipped if no row was added or LB_ADDSTRING failed
  // with a negative code.
  if (last >= 0) SendMessageW(list_, LB_SETTOPINDEX, static_cast<WPARAM>(last), 0);
  FlashWindow(hwnd_, TRUE);
}

void chatWindow::onSend() {
  const std::string typed = win::GetText(edit_);
  const std::string text(TrimSpace(typed));
  if (!text.empty()) {
    // With no callback the line is still shown locally under me_.
    if (send_) send_(text);
    add(me_, text);
    win::SetText(edit_, "");
  }
  // Focus is restored even for blank input, because a click on the button takes it away.
  SetFocus(edit_);
}

std::optional<LRESULT> chatWindow::handle(HWND window, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_DESTROY:
      // The entry is erased only if it belongs to this object.
      if (const auto it = Table().find(window); it != Table().end() && it->second == this) {
        Table().erase(it);
      }
      return 0;
    case WM_SIZE:
      if (list_) layout();
      return 0;
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(window, &client);
      // Returning 1 marks the background as erased; the light fill shows in the gaps between the
      // controls.
      win::Fill(reinterpret_cast<HDC>(wparam), client, win::kLightPanel);
      return 1;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == kSendId) {
        onSend();
        return 0;
      }
      // nullopt leaves other commands to the toolkit's default handling.
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace quillmoor::ui
