// The application's events as the main window shows them, and the hand-off of
// each onto the UI thread. The host-session prompts (consent dialog, banner,
// technician chat, transfer toasts) plug in here.

#include "app/config_dir.h"
#include "base/win/wide.h"
#include "base/log.h"
#include "config/exe_path.h"
#include "proto/device_id.h"
#include "ui/main/main_window_win.h"
#include "ui/main/texts.h"
#include "ui/prompts/banner.h"
#include "ui/prompts/consent.h"
#include "ui/prompts/prompt_text.h"
#include "ui/prompts/toast.h"
#include "ui/tools/chat.h"
#include "ui/tools/chat_text.h"
#include "win/window.h"

namespace quillmoor::ui {
namespace {

// The exit code agent mode uses to leave the process when an update is ready.
constexpr UINT kUpdateExitCode = 77;

// Agent mode: the ID for the service's tools, written on the reporting task.
void WriteIDFile(const std::string& id) {
  // If the directory cannot be made, nothing is written and nothing is logged; a failed write is
  // only logged.
  const std::string dir = app::ConfigDir();
  if (auto st = app::EnsureDir(dir); !st) return;
  const auto st = app::WriteFileAtomic(
      app::FileIn(dir, "id.txt"),
      base::ByteSpan(reinterpret_cast<const uint8_t*>(id.data()), id.size()));
  if (!st) base::LogWarning("id.txt: ", st.error().Text());
}

}  // namespace

app::Events MainWindow::Events() {
  app::Events ev;
  // The ID file is written on the reporting task before the hand-off, only in agent mode and only
  // when online, with t as the ID. Every other event is copied into a closure and run on the UI
  // thread by win::Invoke.
  ev.OnStatus = [this, agent = agent_](client::Status status, const std::string& t) {
    if (agent && status == client::Status::kOnline) WriteIDFile(t);
    win::Invoke([this, status, t] { onStatus(status, t); });
  };
  ev.OnHostStart = [this](const app::HostSession& s) {
    // The session is copied into the closure, so the UI handler does not rely on the caller's
    // HostSession after this call returns.
    win::Invoke([this, s] { onHostStart(s.Peer, s.Name, s.Path); });
  };
  ev.OnHostEnd = [this](const std::string& reason) {
    win::Invoke([this, reason] { onHostEnd(reason); });
  };
  ev.OnAuthFail = [this](const std::string& peer, bool locked) {
    win::Invoke([this, peer, locked] { onAuthFail(peer, locked); });
  };
  // The consent dialog; blocks the application's task, never the UI thread.
  ev.OnAsk = [](const app::HostSession& s) { return askAccess(s.Peer, s.Name, s.Path); };
  ev.OnChat = [this](const std::string& t) { win::Invoke([this, t] { onHostChat(t); }); };
  ev.OnTransfer = [this](const std::string& name, int64_t done, int64_t total,
                         session::TransferState state) {
    // Any state other than kReceiving counts as finished.
    const bool finished = state != session::TransferState::kReceiving;
    win::Invoke([=, this] { onTransfer(name, done, total, finished); });
  };
  ev.OnUpdateReady = [this] { win::Invoke([this] { onUpdateReady(); }); };
  return ev;
}

void MainWindow::onStatus(client::Status status, const std::string& t) {
  // Both flags are false when there is no application.
  const bool busy = app_ && app_->Busy();
  const bool had_id = app_ && !app_->Client().ID().empty();
  const StatusChange change = OnStatusChange(static_cast<int>(status), t, busy, had_id);
  // The ID box is repainted only when the change carries an ID. The tray text is updated only when
  // the status is online.
  if (change.id_text) {
    id_text_ = *change.id_text;
    if (status == client::Status::kOnline && tray_) {
      tray_->Update(nullptr, std::string(text::kProduct) + " — ID " + id_text_);
    }
    invalidateIDBox();
  }
  if (change.line) setStatus(change.line->text, change.line->color);
}

void MainWindow::onHostStart(const std::string& peer, const std::string& name,
                             const std::string& path) {
  std::string who = proto::FormatID(peer);
  // The peer's formatted ID, followed by the name in parentheses when there is one. It is kept in
  // host_peer_ for the chat title.
  if (!name.empty()) who += " (" + name + ")";
  host_peer_ = who;
  setStatus(std::string(text::kSessionWith) + who, win::kAccent);
  // The banner's first action ends the host session; the second opens the chat.
  showBanner(
      who, path,
      [this] {
        if (app_) app_->EndHostSession();
      },
      [this] { openHostChat(); });
  if (IsWindowVisible(hwnd_)) FlashWindow(hwnd_, TRUE);
}

void MainWindow::onHostEnd(const std::string& reason) {
  // When a session ends, the open chat is told, a new password is made, and a timer later calls
  // onReadyAgain.
  closeBanner();
  if (host_chat_ && host_chat_->alive()) host_chat_->add(kChatProduct, kChatSessionEnded);
  setStatus(std::string(text::kSessionEnded) + reason, win::kMuted);
  newPassword();
  SetTimer(hwnd_, kReadyAgainTimer, kReadyAgainMs, nullptr);
}

void MainWindow::onReadyAgain() {
  // The timer is killed first, so the ready check runs once per session end.
  KillTimer(hwnd_, kReadyAgainTimer);
  // "Ready" is restored only when no session is busy and the client still has an ID; otherwise the
  // status line is left as it is.
  if (app_ && !app_->Busy() && !app_->Client().ID().empty()) {
    setStatus(std::string(text::kReady), win::kSuccess);
  }
}

void MainWindow::openHostChat() {
  // An open chat window is shown and brought forward instead of making a second one.
  if (host_chat_ && host_chat_->alive()) {
    win::Show(host_chat_->hwnd(), SW_SHOW);
    SetForegroundWindow(host_chat_->hwnd());
    return;
  }
  host_chat_ = openChat(nullptr, HostUserChatTitle(host_peer_), kChatMe,
                        [this](const std::string& line) {
                          if (app_) app_->SendChat(line);
                        });
}

void MainWindow::onHostChat(const std::string& line) {
  // A message from the technician opens the chat if it is closed, so the line always has a window
  // to go to.
  if (!host_chat_ || !host_chat_->alive()) openHostChat();
  if (host_chat_) host_chat_->add(kChatFromTechnician, line);
}

void MainWindow::onTransfer(const std::string& name, int64_t done, int64_t total,
                            bool finished) {
  // A new toast is made only when none exists or the last one is no longer listed, so progress
  // updates reuse one toast.
  if (!transfer_toast_ || !transfer_toast_->listed()) {
    transfer_toast_ = newToast(kReceivingTitle, nullptr);
  }
  if (finished) {
    transfer_toast_->finish(ReceivedText(name));
  } else {
    transfer_toast_->set(TransferText(name, done, total), TransferPercent(done, total));
  }
}

void MainWindow::onAuthFail(const std::string& peer, bool locked) {
  const StatusLine line = AuthFailLine(peer, locked);
  setStatus(line.text, line.color);
}

void MainWindow::onUpdateReady() {
  // In agent mode the tray icon is removed and the process exits at once with kUpdateExitCode;
  // nothing after this runs.
  if (agent_) {
    RemoveTray();
    ExitProcess(kUpdateExitCode);
  }
  const auto exe = config::ExecutablePath();
  if (!exe) return;
  setStatus(std::string(text::kUpdating) + std::string(text::kProduct) + "…", win::kWarning);
  // --tray is added when the window is hidden, so the restarted program keeps it hidden.
  const std::string args = IsWindowVisible(hwnd_) ? "--restart" : "--restart --tray";
  // If the launch fails, the window and tray stay as they are.
  if (!win::ShellExecute(hwnd_, "open", base::win::Narrow(exe->wstring()), args)) return;
  RemoveTray();
  DestroyWindow(hwnd_);
}

void MainWindow::copyCredentials() {
  if (!app_) return;
  const std::string creds = CredentialsText(quick_, app_->Client().ID(), app_->Password());
  if (clipboard_) {
    // A failure to set the clipboard is only logged; the status line still shows the copied text.
    if (auto st = clipboard_->SetText(creds); !st) {
      base::LogWarning("área de transferência: ", st.error().Text());
    }
  }
  setStatus(std::string(text::kCopied), win::kSuccess);
}

void MainWindow::newPassword() {
  if (!app_) return;
  // The whole window is invalidated without erasing, so the new password is painted.
  pw_text_ = ShowPassword(app_->NewPassword());
  InvalidateRect(hwnd_, nullptr, FALSE);
}

}  // namespace quillmoor::ui
