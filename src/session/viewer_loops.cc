// The viewer's three loops: control messages, video packets, input batches.

#include "proto/buf_reader.h"
#include "proto/line_conn.h"
#include "session/buf_writer.h"
#include "session/viewer.h"
#include "session/viewer_video.h"

namespace quillmoor::session {
namespace {

// Bytes of encoded events the input loop gathers before writing them out.
inline constexpr size_t kInputWriteBuffer = 4096;

template <typename F, typename... Args>
void Call(const F& fn, Args&&... args) {
  // Every callback member may be empty; an empty one is skipped.
  if (fn) fn(std::forward<Args>(args)...);
}

}  // namespace

void Viewer::ControlLoop() {
  proto::BufReader reader(*ctrl_, proto::kLineBufferSize);
  for (;;) {
    auto line = reader.ReadLine(proto::kMaxLineLength);
    // The loop returns without calling End once a line cannot be read.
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
      // reason_ is stored before End so it overrides whatever reason another path hands to End,
      // such as the watcher's when the multiplexer closes at the same moment. It also replaces a
      // reason set by Close.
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
      // Recording the host's text as last_clip_ keeps SetClipboard from sending it straight back.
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
    // A sysinfo message without data, or a clipremote message without paths, is ignored. Unknown
    // types fall through and keep the loop running.
    if (c.Sys) Call(cb_.OnSysInfo, *c.Sys);
  } else if (c.T == "clipfiles") {
    Call(cb_.OnClipReady);
  } else if (c.T == "clipremote") {
    if (!c.Paths.empty()) Call(cb_.OnRemoteFiles, c.Paths, c.Size);
  }
  return true;
}

namespace {

// Decodes one frame packet and acknowledges it with the next counter value; false
// when the acknowledgement cannot be written.
bool HandleFrame(base::Stream& video, const VideoTarget& t, base::ByteSpan payload,
                 uint32_t& acks, int& frames) {
  base::Result<codec::DecodeResult> r;
  {
    std::lock_guard lock(t.frame_mu);
    // Only the decode holds the lock; the callbacks below run after it is released.
    r = t.dec.Decode(payload);
  }
  // The counter advances and an acknowledgement is written for every frame packet, decoded or not,
  // so the host reads 1, 2, 3 and so on. The acknowledgement goes out before OnFrame runs.
  ++acks;
  uint8_t ack[4];
  base::StoreBE32(ack, acks);
  if (!base::WriteAll(video, ack)) return false;
  if (!r) {
    // A failed decode does not count toward frames, so the statistics count only decoded pictures.
    Call(t.request_key);
    return true;
  }
  Call(t.cb.OnFrame, r->rects, r->resized);
  ++frames;
  return true;
}

}  // namespace

void ReceiveVideo(base::Stream& video, const VideoTarget& t) {
  proto::BufReader reader(video, kVideoReadBuffer);
  base::Bytes buf;
  uint32_t acks = 0;
  auto window_start = base::Now();
  int64_t bytes = 0;
  int frames = 0;
  for (;;) {
    auto payload = ReadPacket(reader, buf);
    if (!payload) return;
    // The 4-byte length prefix is counted, and so is every packet, including empty and unknown
    // ones.
    bytes += static_cast<int64_t>(payload->size()) + 4;
    if (payload->empty()) continue;
    if ((*payload)[0] == kPointerPacket) {
      if (auto p = DecodePointer(*payload)) Call(t.cb.OnPointer, *p);
    } else if ((*payload)[0] == kFramePacket) {
      if (!HandleFrame(video, t, *payload, acks, frames)) return;
    }
    const auto now = base::Now();
    // The window is checked only after a packet arrives, so an idle stream reports nothing. For
    // example, 45 frames and 153600 bytes over 1.5 s give FPS 30 and KBps 100.
    if (now - window_start >= t.stats_window) {
      const double secs = std::chrono::duration<double>(now - window_start).count();
      Call(t.cb.OnStats, Stats{.FPS = frames / secs, .KBps = bytes / 1024.0 / secs});
      window_start = now;
      bytes = 0;
      frames = 0;
    }
  }
}

void Viewer::VideoLoop() {
  ReceiveVideo(*video_, VideoTarget{.frame_mu = frame_mu_,
                                    .dec = dec_,
                                    .cb = cb_,
                                    .stats_window = tuning_.stats_window,
                                    .request_key = [this] { RequestRefresh(); }});
}

void Viewer::InputLoop() {
  BufWriter w(*in_, kInputWriteBuffer);
  uint8_t rec[kEventSize];
  for (;;) {
    // Recv waits for the first event and returns empty once the queue is closed.
    auto e = input_.Recv();
    if (!e) return;
    EncodeEvent(*e, rec);
    if (!w.Write(rec)) return;
    // Only the events counted by Size at this moment are drained, so steady input cannot keep the
    // batch from being flushed. Write results inside the batch are ignored, and Flush reports any
    // failure.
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
