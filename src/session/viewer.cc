/*
 * Runs the viewer end of a session over a client multiplexer. New opens the control, input and
 * video streams, and only then does Start launch the control, video and input loops plus a watcher
 * that waits for the multiplexer to close. Input methods queue events on input_ for the input
 * loop, and control methods write whole lines to ctrl_ under ctrl_mu_. End runs at most once under
 * end_mu_: it closes the queue and the multiplexer, then calls OnClose. Close sends "bye" and ends
 * the session after a grace period on closer_, which the destructor cancels and joins.
 */
#include "session/viewer.h"

#include <cstdio>
#include <utility>

namespace quillmoor::session {

Viewer::Viewer(ViewerCallbacks cb, ViewerTuning tuning, std::unique_ptr<mux::Session> mux)
    : cb_(std::move(cb)), tuning_(std::move(tuning)), mux_(std::move(mux)) {}

base::Result<std::unique_ptr<Viewer>> Viewer::New(std::unique_ptr<base::Stream> conn,
                                                  ViewerCallbacks cb, ViewerTuning tuning) {
  // A null connection fails before any multiplexer exists.
  if (conn == nullptr) return base::Fail("sessão: conexão ausente");
  auto mux = mux::Session::Client(std::move(conn), tuning.mux);
  std::unique_ptr<Viewer> v(new Viewer(std::move(cb), std::move(tuning), std::move(mux)));
  if (auto st = v->OpenFixedStreams(); !st) {
    // The multiplexer is closed here because no watcher task has started yet, and closed_ makes
    // any later Queue call refuse input.
    v->mux_->Close();
    v->closed_ = true;
    v->ended_ = true;  // a viewer that never ran reports no end
    return base::Fail(st.error());
  }
  // The tasks start only once all three fixed streams exist, because the loops dereference ctrl_,
  // in_ and video_.
  v->Start();
  return v;
}

base::Result<std::shared_ptr<mux::Stream>> Viewer::OpenStream(StreamKind kind) {
  auto s = mux_->Open();
  if (!s) return base::Fail(s.error());
  // The first byte on each new stream is its StreamKind. If that byte cannot be written, the
  // stream is closed and the error returned, so the caller never gets a stream without a kind.
  const uint8_t b = static_cast<uint8_t>(kind);
  if (auto st = base::WriteAll(**s, base::ByteSpan(&b, 1)); !st) {
    (*s)->Close();
    return base::Fail(st.error());
  }
  return s;
}

namespace {

// A stream of the multiplexer handed out as a base::Stream of its own.
class OwnedMuxStream final : public base::Stream {
 public:
  explicit OwnedMuxStream(std::shared_ptr<mux::Stream> s) : s_(std::move(s)) {}
  // Destroying the wrapper closes the multiplexer stream, so dropping the returned unique_ptr is
  // enough to end it.
  ~OwnedMuxStream() override { s_->Close(); }
  base::Result<size_t> Read(base::MutableByteSpan p) override { return s_->Read(p); }
  base::Result<size_t> Write(base::ByteSpan p) override { return s_->Write(p); }
  void Close() override { s_->Close(); }
  void SetReadDeadline(base::TimePoint t) override { s_->SetReadDeadline(t); }
  void SetWriteDeadline(base::TimePoint t) override { s_->SetWriteDeadline(t); }
  std::string RemoteAddr() const override { return s_->RemoteAddr(); }

 private:
  std::shared_ptr<mux::Stream> s_;
};

}  // namespace

base::Result<std::unique_ptr<base::Stream>> Viewer::OpenRawStream() {
  auto s = mux_->Open();
  if (!s) return base::Fail(s.error());
  return std::unique_ptr<base::Stream>(std::make_unique<OwnedMuxStream>(std::move(*s)));
}

base::Status Viewer::OpenFixedStreams() {
  // Each failure returns at once and leaves the earlier streams set; New then closes the whole
  // multiplexer.
  auto c = OpenStream(StreamKind::kControl);
  if (!c) return base::Fail(c.error());
  ctrl_ = std::move(*c);
  auto i = OpenStream(StreamKind::kInput);
  if (!i) return base::Fail(i.error());
  in_ = std::move(*i);
  auto v = OpenStream(StreamKind::kVideo);
  if (!v) return base::Fail(v.error());
  video_ = std::move(*v);
  return {};
}

void Viewer::Start() {
  control_ = std::jthread([this] { ControlLoop(); });
  video_task_ = std::jthread([this] { VideoLoop(); });
  input_task_ = std::jthread([this] { InputLoop(); });
  // The watcher wakes on any close of the multiplexer, including End's own. Because End checks
  // ended_, kReasonConnection is only used when nothing ended the session first.
  watcher_ = std::jthread([this] {
    mux_->WaitClosed();
    End(kReasonConnection);
  });
}

Viewer::~Viewer() {
  // Closing the multiplexer and the queue unblocks the loops' reads and Recv, and cancelling
  // destroying_ wakes a closer still in its grace period. This lets the jthread resets below,
  // which join, return.
  mux_->Close();
  input_.Close();
  destroying_->Cancel();
  watcher_ = {};
  control_ = {};
  video_task_ = {};
  input_task_ = {};
  std::thread closer;
  {
    std::lock_guard lock(end_mu_);
    // closer_ is moved out under end_mu_ because Close assigns it under that lock.
    closer = std::move(closer_);
  }
  if (closer.joinable()) closer.join();
}

void Viewer::End(std::string reason) {
  {
    std::lock_guard lock(end_mu_);
    if (ended_) return;
    ended_ = true;
    // A reason stored by Close or by a received "bye" replaces the one passed in. For example, it
    // replaces the watcher's kReasonConnection after the peer's bye has closed the multiplexer.
    if (!reason_.empty()) reason = reason_;
  }
  closed_ = true;
  input_.Close();
  mux_->Close();
  // OnClose runs with no lock held, on whichever thread reached End first.
  if (cb_.OnClose) cb_.OnClose(reason);
}

void Viewer::Close() {
  {
    std::lock_guard lock(end_mu_);
    // Repeated calls, or a call after the end, do nothing. reason_ is filled only when it is
    // empty.
    if (ended_ || closing_) return;
    closing_ = true;
    if (reason_.empty()) reason_ = kReasonClosedHere;
  }
  // The bye is written outside end_mu_ because the write may block on the network.
  Ctrl bye{.T = "bye"};
  bye.Reason = kReasonTechnician;
  SendCtrl(bye);
  std::lock_guard lock(end_mu_);
  // The closer waits on destroying_ until close_grace passes or the destructor cancels it, then
  // calls End. If the session already ended, End returns at once.
  closer_ = std::thread([this] {
    destroying_->Wait(base::After(tuning_.close_grace));
    End(kReasonClosedHere);
  });
}

void Viewer::WithFrame(const std::function<void(base::ByteSpan pix, int w, int h)>& fn) {
  std::lock_guard lock(frame_mu_);
  // The decoder's picture is read under the same mutex the video loop holds while decoding, so fn
  // never sees a half-decoded frame.
  fn(dec_.Pix(), dec_.W(), dec_.H());
}

bool Viewer::Queue(const Event& e) {
  // Returns false once the viewer has ended; otherwise returns TrySend's result.
  if (closed_.load()) return false;
  return input_.TrySend(e);
}

void Viewer::MouseMove(uint16_t x, uint16_t y) {
  Queue(Event{.Type = Event::kMouseMove, .X = x, .Y = y});
}

void Viewer::MouseButton(uint16_t x, uint16_t y, int button, bool pressed) {
  Queue(Event{.Type = Event::kMouseButton,
              .Flags = static_cast<uint8_t>(pressed ? 0 : Event::kFlagReleased),
              .X = x,
              .Y = y,
              .V = static_cast<uint16_t>(button)});
}

void Viewer::Wheel(int delta, bool horizontal) {
  // The delta is narrowed through int16_t, so -120 travels as 0xFF88 and can be read back as
  // signed; values outside the int16 range wrap modulo 65536.
  Queue(Event{.Type = horizontal ? Event::kHWheel : Event::kWheel,
              .V = static_cast<uint16_t>(static_cast<int16_t>(delta))});
}

void Viewer::Key(uint16_t scan_code, bool extended, bool released) {
  // An extended key release carries both flags ORed together.
  const uint8_t flags = (extended ? Event::kFlagExtended : 0) | (released ? Event::kFlagReleased : 0);
  Queue(Event{.Type = Event::kKey, .Flags = flags, .V = scan_code});
}

void Viewer::SendCtrl(const Ctrl& c) {
  // The line is encoded before the lock is taken. ctrl_ is null only if the control stream was
  // never opened.
  const std::string line = EncodeCtrl(c) + "\n";
  std::lock_guard lock(ctrl_mu_);
  if (ctrl_ == nullptr) return;
  (void)base::WriteAll(*ctrl_, base::ByteSpan(reinterpret_cast<const uint8_t*>(line.data()),
                                              line.size()));
}

void Viewer::SetFPS(int n) { SendCtrl(Ctrl{.T = "fps", .FPS = n}); }
void Viewer::SetQuality(const std::string& name) { SendCtrl(Ctrl{.T = "quality", .Quality = name}); }
void Viewer::SetScreen(int index) { SendCtrl(Ctrl{.T = "screen", .Screen = index}); }
// Privacy reuses the Screen field, with 1 for on and 0 for off.
void Viewer::SetPrivacy(bool on) { SendCtrl(Ctrl{.T = "privacy", .Screen = on ? 1 : 0}); }
// A refresh is the "key" message; the video loop sends the same message when a frame fails to
// decode.
void Viewer::RequestRefresh() { SendCtrl(Ctrl{.T = "key"}); }
void Viewer::RequestSysInfo() { SendCtrl(Ctrl{.T = "sysinfo"}); }
void Viewer::Reboot() { SendCtrl(Ctrl{.T = "reboot"}); }
void Viewer::SendCtrlAltDel() { SendCtrl(Ctrl{.T = "sas"}); }
void Viewer::SendChat(const std::string& text) { SendCtrl(Ctrl{.T = "chat", .Text = text}); }
void Viewer::SetRemoteFiles(const std::vector<std::string>& paths) {
  SendCtrl(Ctrl{.T = "clipfiles", .Paths = paths});
}

void Viewer::SetClipboard(const std::string& text) {
  {
    std::lock_guard lock(clip_mu_);
    const bool same = text == last_clip_;
    // last_clip_ is updated before the checks, so even an empty or oversized text becomes the last
    // one. HandleCtrl also stores each incoming "clip" here, so text just received from the host
    // is not sent back.
    last_clip_ = text;
    if (same || text.empty() || text.size() >= kMaxClipText) return;
  }
  SendCtrl(Ctrl{.T = "clip", .Text = text});
}

std::string FormatSize(int64_t n) {
  char buf[32];
  // The thresholds are powers of two and each figure is rounded, so the top of a range can print
  // as the next unit's size. For example, 1048575 gives "1024 KB", not "1.0 MB".
  if (n < 1024) {
    std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(n));
  } else if (n < (int64_t{1} << 20)) {
    std::snprintf(buf, sizeof buf, "%.0f KB", static_cast<double>(n) / 1024);
  } else if (n < (int64_t{1} << 30)) {
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(n) / (1 << 20));
  } else {
    std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(n) / (1 << 30));
  }
  return buf;
}

}  // namespace quillmoor::session
