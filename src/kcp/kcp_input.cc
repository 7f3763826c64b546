// KCP::Input and its steps.

#include <algorithm>
#include <cstring>

#include "kcp/kcp.h"

namespace quillmoor::kcp {

struct KCP::InputNotes {
  bool window_slid = false;
  bool fast_flush = false;
  bool got_ack = false;
  uint32_t latest_ts = 0;
};

int KCP::Input(base::ByteSpan datagram, bool ignore_wnd, bool ack_now) {
  if (datagram.size() < kOverhead) return kInputShortOrForeign;
  const uint32_t prev_una = snd_una_;
  InputNotes notes;
  const uint8_t* p = datagram.data();
  size_t left = datagram.size();
  while (left >= kOverhead) {
    const SegmentHeader h = SegmentHeader::Decode(p);
    if (h.conv != conv_) return kInputShortOrForeign;
    if (h.len > left - kOverhead) return kInputBadLength;
    if (h.cmd < kCmdPush || h.cmd > kCmdWins) return kInputBadCommand;
    if (!ignore_wnd) rmt_wnd_ = h.wnd;
    InputSegment(h, p + kOverhead, notes);
    p += kOverhead + h.len;
    left -= kOverhead + h.len;
  }
  if (!ignore_wnd && notes.got_ack) {
    const int32_t rtt = TimeDiff(clock_(), notes.latest_ts);
    if (rtt >= 0) UpdateAck(rtt);
  }
  if (nocwnd_ == 0 && TimeDiff(snd_una_, prev_una) > 0) GrowCwnd();
  FinishInput(notes, ack_now);
  return kOk;
}

void KCP::InputSegment(const SegmentHeader& h, const uint8_t* data, InputNotes& notes) {
  if (ReleaseUna(h.una)) notes.window_slid = true;
  const bool in_flight = TimeDiff(h.sn, snd_una_) >= 0 && TimeDiff(h.sn, snd_nxt_) < 0;
  switch (h.cmd) {
    case kCmdAck:
      if (in_flight) {
        AckSegment(h.sn);
        if (CountFastack(h.sn, h.ts)) notes.fast_flush = true;
      }
      notes.got_ack = true;
      notes.latest_ts = h.ts;
      break;
    case kCmdPush:
      AcceptData(h, data);
      break;
    case kCmdWask:
      probe_ |= kAskTell;
      break;
    default:  // kCmdWins: the window was taken above
      break;
  }
}

// Releases the segments at the head of snd_buf that una covers; true when any were.
bool KCP::ReleaseUna(uint32_t una) {
  size_t count = 0;
  snd_buf_.ForEach([&](Segment& seg) {
    if (TimeDiff(seg.sn, una) >= 0) return false;
    seg.data.Reset();
    ++count;
    return true;
  });
  snd_buf_.Discard(count);
  snd_una_ = snd_buf_.IsEmpty() ? snd_nxt_ : snd_buf_.Front().sn;
  return count > 0;
}

// Marks the segment `sn` acknowledged; its data goes back to the pool at once,
// the segment itself stays until una passes it.
void KCP::AckSegment(uint32_t sn) {
  snd_buf_.ForEach([&](Segment& seg) {
    if (TimeDiff(seg.sn, sn) > 0) return false;
    if (seg.sn == sn) {
      seg.acked = 1;
      seg.data.Reset();
      return false;
    }
    return true;
  });
}

// Counts the acknowledgement `sn` against earlier segments sent no later than
// `ts`; true when one of them reached the fast-retransmission count.
bool KCP::CountFastack(uint32_t sn, uint32_t ts) {
  bool due = false;
  snd_buf_.ForEach([&](Segment& seg) {
    if (TimeDiff(seg.sn, sn) > 0) return false;
    if (seg.sn != sn && TimeDiff(seg.ts, ts) <= 0 && seg.fastack != kFastackDone) {
      ++seg.fastack;
      if (fastresend_ > 0 && seg.fastack >= static_cast<uint32_t>(fastresend_)) due = true;
    }
    return true;
  });
  return due;
}

void KCP::AcceptData(const SegmentHeader& h, const uint8_t* data) {
  if (TimeDiff(h.sn, rcv_nxt_ + rcv_wnd_) >= 0) return;  // beyond the window: no ack
  // A payload that does not fit a pool buffer cannot be stored; without an
  // acknowledgement the sender keeps it as lost.
  if (h.len > kPoolBufferSize) return;
  acklist_.push_back({h.sn, h.ts});
  if (TimeDiff(h.sn, rcv_nxt_) < 0 || rcv_buf_.Has(h.sn)) return;
  Segment seg;
  seg.conv = h.conv;
  seg.cmd = h.cmd;
  seg.frg = h.frg;
  seg.wnd = h.wnd;
  seg.ts = h.ts;
  seg.sn = h.sn;
  seg.una = h.una;
  seg.len = h.len;
  seg.data = BufferPool::Shared().Get();
  if (h.len > 0) std::memcpy(seg.data.data(), data, h.len);
  rcv_buf_.Push(std::move(seg));
  MoveReceived();
}

// Congestion-window growth after snd_una advanced.
void KCP::GrowCwnd() {
  if (cwnd_ < rmt_wnd_) {
    if (cwnd_ < ssthresh_) {
      ++cwnd_;
      incr_ += mss_;
    } else {
      incr_ = std::max(incr_, mss_);
      incr_ += mss_ * mss_ / incr_ + mss_ / 16;
      if (incr_ >= (cwnd_ + 1) * mss_) cwnd_ = (incr_ + mss_ - 1) / mss_;
    }
    if (cwnd_ > rmt_wnd_) {
      cwnd_ = rmt_wnd_;
      incr_ = rmt_wnd_ * mss_;
    }
  }
}

void KCP::FinishInput(const InputNotes& notes, bool ack_now) {
  if (notes.window_slid || notes.fast_flush) {
    flush(FlushMode::kFull);
  } else if (acklist_.size() >= mtu_ / kOverhead || (ack_now && !acklist_.empty())) {
    flush(FlushMode::kAckOnly);
  }
}

}  // namespace quillmoor::kcp
