#pragma once
// The host end of a session: accepts the streams the viewer opens and serves each
// by its kind byte (control, input, video; file and shell through hooks), until
// the multiplexed session ends.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/chan.h"
#include "base/context.h"
#include "base/error.h"
#include "base/stream.h"
#include "mux/options.h"
#include "mux/session.h"
#include "platform/platform.h"
#include "session/file_service.h"
#include "session/records.h"
#include "session/texts.h"
#include "session/video_state.h"

namespace quillmoor::session {

class Host;

// Capture restarts pause this much longer each time (see RestartPause).
inline constexpr base::Duration kRestartStep = base::milliseconds(100);

// Time limits of the host end; tests change them.
struct HostTuning {
  mux::Options mux;
  base::Duration close_grace = base::milliseconds(300);  // "bye", then the end
  base::Duration clip_poll = base::milliseconds(400);    // clipboard watcher
  base::Duration restart_step = kRestartStep;
  int encoder_workers = 0;                                // 0: one per processor
};

// A server of one extra stream kind ('F', 'X'). Runs on that stream's own task and
// returns when it is done with the stream; the caller closes the stream after.
using StreamServer = std::function<void(base::Stream& stream, Host& host)>;

struct HostOptions {
  platform::Host Platform;  // any member but NewCapturer may be absent
  bool Elevated = false;
  bool Installed = false;
  // Diagnostic log, one line; absent: nothing is logged.
  std::function<void(const std::string& line)> Logf;
  // Once the multiplexer runs, before the first stream is served.
  std::function<void(std::shared_ptr<Host>)> OnReady;
  // Before a remote reboot; an error cancels it.
  std::function<base::Status()> BeforeReboot;
  std::function<void(const std::string& text)> OnChat;
  std::function<base::Status(bool on)> OnPrivacy;
  TransferFn OnTransfer;
  // Once the session has ended for the user (the multiplexer is closed, the
  // privacy screen switched off), on the accepting task, with the reason: before
  // the session's remaining tasks are joined, so that the caller may count the
  // computer free at once. Called exactly once per ServeHost that started.
  std::function<void(const std::string& reason)> OnEnd;
  // File ('F') and shell ('X') streams; absent: such streams are closed at once.
  StreamServer ServeFile;
  StreamServer ServeShell;
  HostTuning tuning;
};

// Runs the host end over `conn` (an authenticated secure connection, consent
// already given) until the session ends; returns the reason. Blocks the calling
// thread, which becomes the accepting task. Cancelling `ctx` ends the session with
// "encerrada neste computador". Every task it starts is joined before it returns.
base::Result<std::string> ServeHost(const base::ContextPtr& ctx, std::unique_ptr<base::Stream> conn,
                                    HostOptions opts);

// One running host session. Shared with the OnReady callback; every method may be
// called from any thread, also after ServeHost has returned (then they do nothing).
class Host : public std::enable_shared_from_this<Host> {
 public:
  Host(HostOptions opts, std::unique_ptr<mux::Session> mux);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Ends the session from this side, once: sends "bye" with `reason`, and closes
  // the multiplexer after the grace period. Does not block on the network.
  void Close(const std::string& reason);
  // Sends {"t":"chat"} to the viewer; nothing before the control stream is open.
  void SendChat(const std::string& text);

  // --- For this end's stream servers.
  const HostOptions& opts() const { return opts_; }
  void Logf(const std::string& line) const;
  // Writes one control line under the control mutex; nothing without a control
  // stream; a write error is ignored.
  void SendCtrl(const Ctrl& c);
  void SendNotice(const std::string& text);
  // Sets (or clears, with nullptr) the stream control lines go to.
  void SetCtrlStream(base::Stream* s);
  std::optional<platform::Screen> CurrentScreen() const;
  void SetCurrentScreen(const platform::Screen& s);
  // Queues a change for the video task; waits while the queue is full. False once
  // the session has ended.
  bool QueueSetting(SettingChange change);
  base::Chan<SettingChange>& settings() { return settings_; }
  // The viewer's "bye": the once-only close with the multiplexer closed at once.
  void EndByPeer(const std::string& reason);
  // Runs `fn` on a task of its own; at the end of the session its stop token is
  // set and it is joined. Nothing runs once the session has finished.
  void Spawn(std::function<void(std::stop_token)> fn);
  // Clipboard memory shared by the control loop and the watcher; see host_clipboard.h.
  std::mutex& clip_mu() { return clip_mu_; }
  std::string& last_clip() { return last_clip_; }
  std::string& last_files() { return last_files_; }

  mux::Session& mux() { return *mux_; }
  // The accepting task's loop; see ServeHost.
  std::string Run();
  // True once the session has ended for the user (see HostOptions::OnEnd).
  bool Ended() const;

 private:
  bool TakeClose(const std::string& reason);
  // The end for the user: privacy screen off, OnEnd; returns the reason.
  std::string End();
  void Finish();

  const HostOptions opts_;
  std::unique_ptr<mux::Session> mux_;
  base::Chan<SettingChange> settings_{16};

  mutable std::mutex mu_;  // guards the fields below it up to ctrl_mu_
  std::optional<platform::Screen> screen_;
  bool closing_ = false;  // the once-only close has happened
  bool ended_ = false;     // the session has ended for the user
  bool finished_ = false;  // ServeHost is returning: no new tasks
  std::string reason_;
  struct Task {
    std::shared_ptr<std::atomic<bool>> done;  // set when fn has returned
    std::jthread thread;
  };
  std::vector<Task> tasks_;  // finished ones are joined by the next Spawn
  // Ends when the session finishes; Close's grace period sleeps on it (a context,
  // not the task's stop token: see ClipboardWatcher for why).
  const base::ContextPtr finishing_ = base::Context::New();

  std::mutex ctrl_mu_;
  base::Stream* ctrl_ = nullptr;

  std::mutex clip_mu_;
  std::string last_clip_;
  std::string last_files_;
};

}  // namespace quillmoor::session
