#pragma once
// The host's video stream: a capture task that turns screen pictures into frame
// packets, paced by the viewer's acknowledgements (at most two packets in flight)
// and by the frame-rate cap, with refinement of lossy tiles when idle, and
// restarts of the capturer with growing pauses.

#include <atomic>
#include <chrono>
#include <optional>

#include "base/chan.h"
#include "base/clock.h"
#include "base/stream.h"
#include "session/buf_writer.h"
#include "session/host.h"

namespace quillmoor::session {

inline constexpr size_t kVideoWriteBuffer = 256 * 1024;
inline constexpr auto kCaptureWait = std::chrono::milliseconds(50);
inline constexpr auto kAckWait = std::chrono::milliseconds(100);
inline constexpr int kRefineTiles = 48;
inline constexpr auto kRefineDelay = std::chrono::milliseconds(250);

// Shared by the capture task and the acknowledgement reader of one video stream.
struct VideoLink {
  explicit VideoLink(base::Stream& s) : writer(s, kVideoWriteBuffer) {}
  std::atomic<int32_t> inflight{0};
  base::Chan<char> acks{64};  // one wake-up per acknowledgement; closed at the end
  BufWriter writer;           // capture task only
  std::optional<platform::CursorState> last_cursor;
  base::TimePoint last_frame{};  // slot of the last frame packet's picture (FrameSlot)
  bool captured = false;
  bool logged_fail = false;
};

enum class LoopResult { kRestart, kStop };

// Serves the video stream `s` until it can no longer be used. Runs on the
// stream's task; starts the acknowledgement reader and, one after another, the
// capture tasks (each on its own thread).
void ServeVideo(Host& host, base::Stream& s);

// One run of the capture loop; closes and forgets the capturer on every way out.
LoopResult CaptureLoop(Host& host, VideoState& v, VideoLink& link);

// 1 s ÷ fps (fps below 1 counts as 1).
base::Duration FramePeriod(int fps);

// The frame-rate clock: the time slot of a picture taken at `taken`, when the last
// frame packet's picture had the slot `last`. The capture loop sleeps until
// `last` + FramePeriod before each capture, and counts from the picture, not from
// the end of its encoding (which would add the encoding time to every interval, so
// the cap could never be reached). Pictures keep the cadence of the last slot, so
// late wake-ups (a loaded machine, a coarse system timer) do not lower the rate;
// one taken a whole period or more after its due time (after an idle spell) starts
// a new cadence. Slots are never closer together than one period.
base::TimePoint FrameSlot(base::TimePoint last, base::TimePoint taken, int fps);

// Pause before capture attempt `attempts` + 1: `step` (100 ms) more each time, at
// most ten steps (1 s).
base::Duration RestartPause(int attempts, base::Duration step = kRestartStep);

}  // namespace quillmoor::session
