// KCP::flush and its steps.

#include <algorithm>
#include <cstring>

#include "kcp/kcp.h"

namespace quillmoor::kcp {

// Assembles segments into datagrams of at most mtu bytes in the engine's buffer
// and hands each full datagram to the output callback.
class KCP::Assembler {
 public:
  Assembler(std::vector<uint8_t>& buffer, uint32_t mtu, const OutputFn& output)
      : buffer_(buffer), mtu_(mtu), output_(output) {}

  // `makeSpace`: emits what is assembled when n more bytes would exceed mtu.
  // Returns where the n bytes go.
  uint8_t* Append(size_t n) {
    if (pos_ + n > mtu_) Emit();
    if (pos_ + n > buffer_.size()) buffer_.resize(pos_ + n);
    uint8_t* at = buffer_.data() + pos_;
    pos_ += n;
    return at;
  }

  void Emit() {
    if (pos_ > 0 && output_) output_(base::ByteSpan(buffer_.data(), pos_));
    pos_ = 0;
  }

 private:
  std::vector<uint8_t>& buffer_;
  const size_t mtu_;
  const OutputFn& output_;
  size_t pos_ = 0;
};

struct KCP::XmitNotes {
  uint32_t minimum = 0;  // ms until the next time-out, at most the interval
  uint32_t resent = 0;   // fast-retransmission threshold in effect
  bool change = false;   // a fast or early retransmission happened
  bool lost = false;     // a time-out retransmission happened
};

uint32_t KCP::flush(FlushMode mode) {
  Assembler out(buffer_, mtu_, output_);
  SegmentHeader last_ack;
  FlushAcks(out, last_ack);
  UpdateProbe(clock_());
  FlushProbes(out, last_ack);
  const uint32_t window = EffectiveWindow();
  const uint32_t added = MoveQueueToBuf(window);
  XmitNotes notes;
  notes.minimum = interval_;
  if (mode == FlushMode::kFull) notes = FlushData(out, added == 0);
  if (nocwnd_ == 0) ShrinkCwnd(notes, window);
  out.Emit();
  return notes.minimum;
}

// The free receive window advertised to the peer.
uint16_t KCP::WndUnused() const {
  const size_t queued = rcv_queue_.Len();
  if (queued >= rcv_wnd_) return 0;
  return static_cast<uint16_t>(std::min<size_t>(rcv_wnd_ - queued, 0xFFFF));
}

// Writes the pending acknowledgements. Those below rcv_nxt are covered by una,
// so only the last of them is written (it still carries a round-trip sample).
void KCP::FlushAcks(Assembler& out, SegmentHeader& last_ack) {
  SegmentHeader h;
  h.conv = conv_;
  h.cmd = kCmdAck;
  h.wnd = WndUnused();
  h.una = rcv_nxt_;
  for (size_t i = 0; i < acklist_.size(); ++i) {
    const AckItem& item = acklist_[i];
    if (TimeDiff(item.sn, rcv_nxt_) < 0 && i + 1 != acklist_.size()) continue;
    h.sn = item.sn;
    h.ts = item.ts;
    h.Encode(out.Append(kOverhead));
    last_ack = h;
  }
  acklist_.clear();
}

// Schedules window probes while the peer advertises a zero window: the first
// after 500 ms, then each interval half again as long, up to 120 s.
void KCP::UpdateProbe(uint32_t now) {
  constexpr uint32_t kProbeInit = 500;
  constexpr uint32_t kProbeLimit = 120000;
  if (rmt_wnd_ != 0) {
    ts_probe_ = 0;
    probe_wait_ = 0;
    return;
  }
  if (probe_wait_ == 0) {
    probe_wait_ = kProbeInit;
    ts_probe_ = now + probe_wait_;
    return;
  }
  if (TimeDiff(now, ts_probe_) < 0) return;
  probe_wait_ = std::max(probe_wait_, kProbeInit);
  probe_wait_ = std::min(probe_wait_ + probe_wait_ / 2, kProbeLimit);
  ts_probe_ = now + probe_wait_;
  probe_ |= kAskSend;
}

void KCP::FlushProbes(Assembler& out, const SegmentHeader& last_ack) {
  SegmentHeader h;
  h.conv = conv_;
  h.wnd = WndUnused();
  h.una = rcv_nxt_;
  h.ts = last_ack.ts;
  h.sn = last_ack.sn;
  for (uint8_t cmd : {kCmdWask, kCmdWins}) {
    const uint32_t bit = cmd == kCmdWask ? kAskSend : kAskTell;
    if ((probe_ & bit) == 0) continue;
    h.cmd = cmd;
    h.Encode(out.Append(kOverhead));
  }
  probe_ = 0;
}

uint32_t KCP::EffectiveWindow() const {
  uint32_t window = std::min(snd_wnd_, rmt_wnd_);
  if (nocwnd_ == 0) window = std::min(window, cwnd_);
  return window;
}

// Gives queued segments their sequence numbers while the window has room;
// returns how many moved into snd_buf.
uint32_t KCP::MoveQueueToBuf(uint32_t window) {
  uint32_t added = 0;
  while (!snd_queue_.IsEmpty() && TimeDiff(snd_nxt_, snd_una_ + window) < 0) {
    Segment seg = std::move(*snd_queue_.Pop());
    seg.conv = conv_;
    seg.cmd = kCmdPush;
    seg.sn = snd_nxt_++;
    snd_buf_.Push(std::move(seg));
    ++added;
  }
  return added;
}

// Transmits what is due in snd_buf: first transmissions, fast and early
// retransmissions, and time-outs.
KCP::XmitNotes KCP::FlushData(Assembler& out, bool no_new_segments) {
  XmitNotes notes;
  notes.minimum = interval_;
  notes.resent = fastresend_ > 0 ? static_cast<uint32_t>(fastresend_) : kFastackDone;
  const uint16_t wnd = WndUnused();
  uint32_t now = clock_();
  snd_buf_.ForEach([&](Segment& seg) {
    if (seg.acked) return true;
    if (DueForSend(seg, now, notes.resent, no_new_segments, notes)) {
      now = clock_();
      Transmit(out, seg, wnd, now);
    }
    const int32_t wait = TimeDiff(seg.resendts, now);
    if (wait > 0 && static_cast<uint32_t>(wait) < notes.minimum) notes.minimum = wait;
    return true;
  });
  return notes;
}

// Decides whether `seg` goes out now and updates its timers accordingly.
bool KCP::DueForSend(Segment& seg, uint32_t now, uint32_t resent, bool no_new,
                     XmitNotes& notes) {
  if (seg.xmit == 0) {
    seg.rto = rx_rto_;
    seg.resendts = now + seg.rto;
    return true;
  }
  const bool fast = seg.fastack >= resent && seg.fastack != kFastackDone;
  const bool early = seg.fastack > 0 && seg.fastack < resent && no_new;
  if (fast || early) {
    seg.fastack = kFastackDone;
    seg.rto = rx_rto_;
    seg.resendts = now + rx_rto_;
    notes.change = true;
    return true;
  }
  if (TimeDiff(now, seg.resendts) >= 0) {
    seg.rto += nodelay_ ? rx_rto_ / 2 : rx_rto_;
    seg.fastack = 0;
    seg.resendts = now + seg.rto;
    notes.lost = true;
    return true;
  }
  return false;
}

void KCP::Transmit(Assembler& out, Segment& seg, uint16_t wnd, uint32_t now) {
  ++seg.xmit;
  seg.ts = now;
  seg.wnd = wnd;
  seg.una = rcv_nxt_;
  uint8_t* at = out.Append(kOverhead + seg.len);
  seg.Header().Encode(at);
  if (seg.len > 0) std::memcpy(at + kOverhead, seg.data.data(), seg.len);
  if (seg.xmit >= dead_link_) state_ = kStateDeadLink;
}

// Congestion response after the transmissions of a flush.
void KCP::ShrinkCwnd(const XmitNotes& notes, uint32_t window) {
  if (notes.change) {
    ssthresh_ = std::max<uint32_t>((snd_nxt_ - snd_una_) / 2, 2);
    cwnd_ = ssthresh_ + notes.resent;
    incr_ = cwnd_ * mss_;
  }
  if (notes.lost) {
    ssthresh_ = std::max<uint32_t>(window / 2, 2);
    cwnd_ = 1;
    incr_ = mss_;
  }
  if (cwnd_ == 0) {
    cwnd_ = 1;
    incr_ = mss_;
  }
}

}  // namespace quillmoor::kcp
