#include "session/host_video.h"

#include <algorithm>
#include <thread>

#include "session/host_control.h"

namespace quillmoor::session {
namespace {

using std::chrono::milliseconds;

constexpr const char* kNoCapturer = "captura ausente";

// Reads 4-byte acknowledgements until the stream fails, then closes the queue.
// An acknowledgement with nothing in flight counts for nothing: a viewer that
// acknowledges more than it received cannot lift the limit of two in flight.
void ReadAcks(base::Stream& s, VideoLink& link) {
  uint8_t unit[4];
  while (base::ReadFull(s, base::MutableByteSpan(unit, 4))) {
    int32_t n = link.inflight.load();
    while (n > 0 && !link.inflight.compare_exchange_weak(n, n - 1)) {
    }
    (void)link.acks.TrySend('a');
  }
  link.acks.Close();
}

bool ApplySettings(Host& host, VideoState& v) {
  bool any = false;
  while (auto change = host.settings().TryRecv()) {
    (*change)(v);
    any = true;
  }
  return any;
}

base::Status SendPacket(VideoLink& link, base::ByteSpan payload) {
  if (auto st = WritePacket(link.writer, payload); !st) return st;
  return link.writer.Flush();
}

// Sends a frame packet and counts it in flight.
base::Status SendFrame(VideoLink& link, base::ByteSpan payload) {
  link.inflight.fetch_add(1);
  return SendPacket(link, payload);
}

// Refines lossy tiles when nothing is in flight; false on a failed write.
bool MaybeRefine(VideoState& v, VideoLink& link) {
  if (link.inflight.load() != 0 || v.encoder.quality() == codec::Quality::kSpeed) return true;
  auto pkt = v.encoder.Refine(kRefineTiles, kRefineDelay);
  if (!pkt || !*pkt) return true;
  return SendFrame(link, **pkt).has_value();
}

// Sends the pointer record when the cursor changed; false on a failed write.
bool SendCursor(VideoState& v, VideoLink& link) {
  const platform::CursorState c = v.capturer->Cursor();
  if (link.last_cursor && *link.last_cursor == c) return true;
  link.last_cursor = c;
  uint8_t rec[kPointerSize];
  EncodePointer(c, v.capturer->Current(), rec);
  return SendPacket(link, rec).has_value();
}

// Opens the capturer when none is open; false when that failed.
bool EnsureCapturer(Host& host, VideoState& v, VideoLink& link) {
  if (v.capturer) return true;
  base::Result<std::unique_ptr<platform::Capturer>> cap = base::Fail(kNoCapturer);
  if (host.opts().Platform.NewCapturer) cap = host.opts().Platform.NewCapturer();
  if (cap && *cap == nullptr) cap = base::Fail(kNoCapturer);
  if (!cap) {
    if (!link.logged_fail) {
      link.logged_fail = true;
      host.Logf("captura indisponível (tentando de novo): " + cap.error().Text());
    }
    return false;
  }
  v.capturer = std::move(*cap);
  v.encoder.Reset();
  // A capturer opens on a screen of its own choosing: a reopened one goes back to
  // the screen being shown, which outlives every restart.
  if (v.pending < 0) {
    const std::optional<platform::Screen> shown = host.CurrentScreen();
    v.pending = shown ? shown->Index : v.capturer->Current().Index;
  }
  return true;
}

// Switches to the pending screen and makes the screen shown the host's current
// one. A screen that could not be selected leaves the capturer where it was; when
// that is not the screen the viewer knows (the known one vanished while the
// capturer was reopened), the viewer is told with a fresh "info".
void SelectPending(Host& host, VideoState& v) {
  if (v.pending < 0) return;
  const bool selected = v.capturer->Select(v.pending).has_value();
  v.pending = -1;
  if (selected) v.encoder.Reset();
  const platform::Screen shown = v.capturer->Current();
  const std::optional<platform::Screen> known = host.CurrentScreen();
  host.SetCurrentScreen(shown);
  if (!selected && known && known->Index != shown.Index) SendInfo(host);
}

// Waits while two packets are in flight; false when the acknowledgements ended.
bool WaitForRoom(Host& host, VideoState& v, VideoLink& link) {
  while (link.inflight.load() > 1) {
    auto r = link.acks.Recv(base::After(kAckWait));
    if (!r && r.error().Is(base::ErrClosed)) return false;
    if (auto change = host.settings().TryRecv()) (*change)(v);
  }
  return true;
}

// Waits until the frame rate allows the next picture; true when the session
// ended meanwhile.
bool PaceFrameRate(Host& host, const VideoState& v, const VideoLink& link) {
  return host.mux().WaitClosed(link.last_frame + FramePeriod(v.fps));
}

// One capture-and-send pass (steps 7 to 11); kRestart, kStop or nullopt to go on.
std::optional<LoopResult> CaptureOnce(VideoState& v, VideoLink& link) {
  auto frame = v.capturer->Capture(kCaptureWait);
  const base::TimePoint slot = FrameSlot(link.last_frame, base::Now(), v.fps);
  if (!SendCursor(v, link)) return LoopResult::kStop;
  if (!frame) {
    if (!frame.error().Is(platform::ErrNoNewFrame)) {
      v.encoder.Reset();
      return LoopResult::kRestart;
    }
    return MaybeRefine(v, link) ? std::nullopt : std::optional(LoopResult::kStop);
  }
  auto pkt = v.encoder.Encode(*frame);
  if (!pkt) return std::nullopt;  // a malformed picture; the next one is complete
  if (!*pkt) return MaybeRefine(v, link) ? std::nullopt : std::optional(LoopResult::kStop);
  link.last_frame = slot;
  link.captured = true;
  link.logged_fail = false;
  if (!SendFrame(link, **pkt)) return LoopResult::kStop;
  return std::nullopt;
}

LoopResult RunCaptureLoop(Host& host, VideoState& v, VideoLink& link) {
  for (;;) {
    if (link.acks.Closed()) return LoopResult::kStop;
    while (ApplySettings(host, v)) {
    }
    if (v.restart) {
      v.restart = false;
      if (v.capturer) return LoopResult::kRestart;
    }
    if (!EnsureCapturer(host, v, link)) return LoopResult::kRestart;
    SelectPending(host, v);
    if (!WaitForRoom(host, v, link)) return LoopResult::kStop;
    if (PaceFrameRate(host, v, link)) return LoopResult::kStop;
    if (auto r = CaptureOnce(v, link)) return *r;
  }
}

void DrainAcks(VideoLink& link) {
  while (link.acks.TryRecv()) {
  }
}

}  // namespace

base::Duration RestartPause(int attempts, base::Duration step) {
  return std::min<base::Duration>(step * (attempts + 1), step * 10);
}

base::Duration FramePeriod(int fps) {
  return std::chrono::duration_cast<base::Duration>(std::chrono::seconds(1)) / std::max(fps, 1);
}

base::TimePoint FrameSlot(base::TimePoint last, base::TimePoint taken, int fps) {
  const base::TimePoint due = last + FramePeriod(fps);
  return taken - due < FramePeriod(fps) ? due : taken;
}

LoopResult CaptureLoop(Host& host, VideoState& v, VideoLink& link) {
  const LoopResult r = RunCaptureLoop(host, v, link);
  if (v.capturer) {
    v.capturer->Close();
    v.capturer.reset();
  }
  return r;
}

void ServeVideo(Host& host, base::Stream& s) {
  VideoLink link(s);
  VideoState v{.encoder = codec::Encoder(codec::Quality::kBalanced,
                                         {.workers = host.opts().tuning.encoder_workers})};
  std::jthread acks([&] { ReadAcks(s, link); });
  for (int attempts = 0;;) {
    LoopResult r = LoopResult::kStop;
    std::jthread([&] { r = CaptureLoop(host, v, link); }).join();
    if (r == LoopResult::kStop) break;
    DrainAcks(link);
    if (link.acks.Closed()) break;
    if (host.mux().WaitClosed(base::After(RestartPause(attempts, host.opts().tuning.restart_step)))) {
      break;
    }
    attempts = link.captured ? 0 : attempts + 1;
    link.captured = false;
  }
  s.Close();  // wakes the acknowledgement reader when the stream still runs
}

}  // namespace quillmoor::session
