// The viewer's three loops: control messages, video packets, input batches.

#include "proto/buf_reader.h"
#include "proto/line_conn.h"
#include "session/buf_writer.h"
#include "session/viewer.h"

namespace quillmoor::session {
namespace {

inline constexpr size_t kVideoReadBuffer = 256 * 1024;
inline constexpr size_t kInputWriteBuffer = 4096;

template <typename F, typename... Args>
void Call(const F& fn, Args&&... args) {
  if (fn) fn(std::forward<Args>(args)...);
}

}  // namespace

void Viewer::ControlLoop() {
  proto::BufReader reader(*ctrl_, proto::kLineBufferSize);
  for (;;) {
    auto line = reader.ReadLine(proto::kMaxLineLength);
    if (!line) return;
    auto c = DecodeCtrl(*line);
    if (!c) continue;  // a malformed line is skipped
    if (!HandleCtrl(*c)) return;
  }
}

// One control message; false after "bye".
bool Viewer::HandleCtrl(const Ctrl& c) {
  if (c.T == "bye") {
    const std::string reason = c.Reason.empty() ? std::string(kReasonOtherSide) : c.Reason;
    {
      std::lock_guard lock(end_mu_);
      reason_ = reason;
    }
    End(reason);
    return false;
  }
  if (c.T == "chat") {
    Call(cb_.OnChat, c.Text);
  } else if (c.T == "clip") {
    {
      std::lock_guard lock(clip_mu_);
      last_clip_ = c.Text;
    }
    Call(cb_.OnClipboard, c.Text);
  } else if (c.T == "info") {
    Call(cb_.OnInfo, c);
  } else if (c.T == "notice") {
    Call(cb_.OnNotice, c.Text);
  } else if (c.T == "reboot") {
    Call(cb_.OnRebooting);
  } else if (c.T == "sysinfo") {
    if (c.Sys) Call(cb_.OnSysInfo, *c.Sys);
  } else if (c.T == "clipfiles") {
    Call(cb_.OnClipReady);
  } else if (c.T == "clipremote") {
    if (!c.Paths.empty()) Call(cb_.OnRemoteFiles, c.Paths, c.Size);
  }
  return true;
}

void Viewer::VideoLoop() {
  proto::BufReader reader(*video_, kVideoReadBuffer);
  base::Bytes buf;
  uint32_t acks = 0;
  auto window_start = base::Now();
  int64_t bytes = 0;
  int frames = 0;
  for (;;) {
    auto payload = ReadPacket(reader, buf);
    if (!payload) return;
    bytes += static_cast<int64_t>(payload->size()) + 4;
    if (payload->empty()) continue;
    if ((*payload)[0] == kPointerPacket) {
      if (auto p = DecodePointer(*payload)) Call(cb_.OnPointer, *p);
    } else if ((*payload)[0] == kFramePacket) {
      if (!HandleFrame(*payload, acks, frames)) return;
    }
    const auto now = base::Now();
    if (now - window_start >= tuning_.stats_window) {
      const double secs = std::chrono::duration<double>(now - window_start).count();
      Call(cb_.OnStats, Stats{.FPS = frames / secs, .KBps = bytes / 1024.0 / secs});
      window_start = now;
      bytes = 0;
      frames = 0;
    }
  }
}

// Decodes one frame packet and acknowledges it; false when the acknowledgement
// cannot be written.
bool Viewer::HandleFrame(base::ByteSpan payload, uint32_t& acks, int& frames) {
  base::Result<codec::DecodeResult> r;
  {
    std::lock_guard lock(frame_mu_);
    r = dec_.Decode(payload);
  }
  ++acks;
  const uint8_t ack[4] = {static_cast<uint8_t>(acks >> 24), static_cast<uint8_t>(acks >> 16),
                          static_cast<uint8_t>(acks >> 8), static_cast<uint8_t>(acks)};
  if (!base::WriteAll(*video_, ack)) return false;
  if (!r) {
    RequestRefresh();
    return true;
  }
  Call(cb_.OnFrame, r->rects, r->resized);
  ++frames;
  return true;
}

void Viewer::InputLoop() {
  BufWriter w(*in_, kInputWriteBuffer);
  uint8_t rec[kEventSize];
  for (;;) {
    auto e = input_.Recv();
    if (!e) return;
    EncodeEvent(*e, rec);
    if (!w.Write(rec)) return;
    for (size_t n = input_.Size(); n > 0; --n) {
      auto more = input_.TryRecv();
      if (!more) break;
      EncodeEvent(*more, rec);
      (void)w.Write(rec);
    }
    if (!w.Flush()) return;
  }
}

}  // namespace quillmoor::session
