/*
 * Runs the host side of a remote session over one multiplexed connection. ServeHost wraps the
 * stream as a mux server, ties context cancellation to Close, and blocks in Run. Run accepts
 * streams and hands each one to its own thread, chosen by the stream's leading kind byte. Worker
 * threads live in tasks_ under mu_; Finish stops and joins them and refuses any later Spawn. Close
 * sends a bye and closes the mux after a grace period, while EndByPeer closes it at once;
 * whichever reaches TakeClose first sets the end reason.
 */
#include "session/host.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "session/host_control.h"
#include "session/host_input.h"
#include "session/host_video.h"

namespace quillmoor::session {

base::Result<std::string> ServeHost(const base::ContextPtr& ctx, std::unique_ptr<base::Stream> conn,
                                    HostOptions opts) {
  if (conn == nullptr) return base::Fail("sessão: conexão ausente");
  const mux::Options mux_opts = opts.tuning.mux;
  auto host = std::make_shared<Host>(std::move(opts), mux::Session::Server(std::move(conn), mux_opts));
  base::CancelCallback on_cancel;
  // The canceller holds a raw pointer, so it is stopped after Run returns, while host is still
  // alive.
  if (ctx) on_cancel = ctx->OnCancel([h = host.get()] { h->Close(kReasonLocal); });
  if (host->opts().OnReady) host->opts().OnReady(host);
  std::string reason = host->Run();
  on_cancel.Stop();
  return reason;
}

Host::Host(HostOptions opts, std::unique_ptr<mux::Session> mux)
    : opts_(std::move(opts)), mux_(std::move(mux)) {}

Host::~Host() {
  mux_->Close();
  settings_.Close();
  Finish();
}

void Host::Logf(const std::string& line) const {
  if (opts_.Logf) opts_.Logf(line);
}

namespace {

// Serves one accepted stream by its kind byte. The caller closes the stream.
void HandleStream(Host& host, base::Stream& s) {
  uint8_t kind = 0;
  if (!base::ReadFull(s, base::MutableByteSpan(&kind, 1))) return;
  // An unknown byte maps to the enum's zero value; if no case matches, nothing is served and the
  // caller closes the stream.
  switch (StreamKindFromByte(kind).value_or(static_cast<StreamKind>(0))) {
    case StreamKind::kControl:
      return ServeControl(host, s);
    case StreamKind::kVideo:
      return ServeVideo(host, s);
    case StreamKind::kInput:
      return ServeInput(host, s);
    case StreamKind::kFile:
      if (host.opts().ServeFile) host.opts().ServeFile(s, host);
      return;
    case StreamKind::kShell:
      if (host.opts().ServeShell) host.opts().ServeShell(s, host);
      return;
  }
}

}  // namespace

std::string Host::Run() {
  for (;;) {
    auto s = mux_->Accept();
    if (!s) break;
    // Each stream gets its own thread and is closed once its handler returns.
    Spawn([this, st = std::move(*s)](std::stop_token) {
      HandleStream(*this, *st);
      st->Close();
    });
  }
  // Reached when Accept yields nothing, whether because the peer left or because Close or
  // EndByPeer closed the mux.
  mux_->Close();
  settings_.Close();
  const std::string reason = End();
  Finish();
  return reason;
}

std::string Host::End() {
  std::string reason;
  {
    std::lock_guard lock(mu_);
    ended_ = true;
    // If TakeClose recorded no reason, the reason falls back to kReasonConnection.
    reason = reason_.empty() ? std::string(kReasonConnection) : reason_;
  }
  // These callbacks run after mu_ is released, so calling Ended or CurrentScreen from them cannot
  // deadlock.
  if (opts_.OnPrivacy) (void)opts_.OnPrivacy(false);
  if (opts_.OnEnd) opts_.OnEnd(reason);
  return reason;
}

bool Host::Ended() const {
  std::lock_guard lock(mu_);
  return ended_;
}

void Host::Finish() {
  std::vector<Task> tasks;
  {
    std::lock_guard lock(mu_);
    // Setting finished_ under the lock makes any racing Spawn return without starting a thread.
    finished_ = true;
    tasks.swap(tasks_);
  }
  // Cancelling finishing_ cuts short a Close task that is waiting out its grace period.
  finishing_->Cancel();
  for (auto& t : tasks) t.thread.request_stop();
  // The jthreads are destroyed outside mu_, because a task that is still running may itself need
  // mu_ through Spawn or Ended.
  tasks.clear();  // joins
}

void Host::Spawn(std::function<void(std::stop_token)> fn) {
  std::vector<Task> finished;
  {
    std::lock_guard lock(mu_);
    if (finished_) return;
    // Tasks whose done flag is set move to the tail, so threads that have already returned are
    // collected on each Spawn.
    auto done_end = std::partition(tasks_.begin(), tasks_.end(),
                                   [](const Task& t) { return !t.done->load(); });
    std::move(done_end, tasks_.end(), std::back_inserter(finished));
    tasks_.erase(done_end, tasks_.end());
    auto done = std::make_shared<std::atomic<bool>>(false);
    tasks_.push_back(Task{done, std::jthread([done, f = std::move(fn)](std::stop_token stop) {
                            f(stop);
                            done->store(true);
                          })});
  }
  // These threads have already stored done, so joining them here, outside the lock, does not wait
  // on running work.
  finished.clear();  // joins threads that have already returned
}

bool Host::TakeClose(const std::string& reason) {
  std::lock_guard lock(mu_);
  // Only the first close wins; later calls keep the original reason and do nothing.
  if (closing_) return false;
  closing_ = true;
  reason_ = reason;
  return true;
}

void Host::Close(const std::string& reason) {
  if (!TakeClose(reason)) return;
  Spawn([this, reason](std::stop_token) {
    Ctrl bye{.T = "bye"};
    bye.Reason = reason;
    SendCtrl(bye);
    // Gives the bye time to reach the peer before the mux closes, which then ends Run's accept
    // loop.
    finishing_->Wait(base::After(opts_.tuning.close_grace));
    mux_->Close();
  });
}

void Host::EndByPeer(const std::string& reason) {
  // An empty reason from the peer is recorded as kReasonTechnician; no bye is sent back.
  if (!TakeClose(reason.empty() ? std::string(kReasonTechnician) : reason)) return;
  mux_->Close();
}

void Host::SendChat(const std::string& text) {
  Ctrl c{.T = "chat"};
  c.Text = text;
  SendCtrl(c);
}

void Host::SendNotice(const std::string& text) {
  Ctrl c{.T = "notice"};
  c.Text = text;
  SendCtrl(c);
}

void Host::SendCtrl(const Ctrl& c) {
  const std::string line = EncodeCtrl(c) + "\n";
  std::lock_guard lock(ctrl_mu_);
  // Messages are dropped while no control stream is set; ctrl_mu_ keeps concurrent lines from
  // interleaving.
  if (ctrl_ == nullptr) return;
  (void)base::WriteAll(*ctrl_, base::ByteSpan(reinterpret_cast<const uint8_t*>(line.data()),
                                              line.size()));
}

void Host::SetCtrlStream(base::Stream* s) {
  std::lock_guard lock(ctrl_mu_);
  ctrl_ = s;
}

std::optional<platform::Screen> Host::CurrentScreen() const {
  std::lock_guard lock(mu_);
  return screen_;
}

void Host::SetCurrentScreen(const platform::Screen& s) {
  std::lock_guard lock(mu_);
  screen_ = s;
}

bool Host::QueueSetting(SettingChange change) {
  return settings_.Send(std::move(change)).has_value();
}

}  // namespace quillmoor::session
