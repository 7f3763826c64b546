/*
 * Holds the engine's queueing, timing and tuning code. Send cuts data into mss-sized segments in
 * snd_queue, or in stream mode first tops up the last queued segment. Recv takes one complete
 * message from rcv_queue, then MoveReceived refills rcv_queue from the rcv_buf heap in sn order.
 * Update calls flush once per interval by the clock function. UpdateAck keeps the smoothed
 * round-trip time and rto used by flush.
 */
#include "kcp/kcp.h"

#include <algorithm>
#include <cstring>

#include "base/clock.h"

namespace quillmoor::kcp {
namespace {

// Set during static initialization, so CurrentMs counts from then and wraps after about 49.7 days.
const base::TimePoint module_start = base::Now();

constexpr uint32_t kRtoMax = 60000;
constexpr uint32_t kRtoNoDelayMin = 30;
constexpr uint32_t kRtoNormalMin = 100;
constexpr uint32_t kIntervalMin = 10;
constexpr uint32_t kIntervalMax = 5000;
constexpr int32_t kClockJump = 10000;

}  // namespace

uint32_t CurrentMs() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(base::Now() - module_start).count();
  return static_cast<uint32_t>(ms);
}

// Same three-datagram sizing rule SetMtu uses, here for the default mtu.
KCP::KCP(uint32_t conv, OutputFn output, ClockFn clock)
    : conv_(conv),
      buffer_((1400 + kOverhead) * 3),
      output_(std::move(output)),
      clock_(std::move(clock)) {}

std::unique_ptr<KCP> NewKCP(uint32_t conv, KCP::OutputFn output) {
  return std::make_unique<KCP>(conv, std::move(output));
}

int KCP::Send(base::ByteSpan data) {
  if (data.empty()) return kSendEmpty;
  // With the default mss of 1376, a tail segment holding 1000 bytes takes up to 376 more here.
  if (stream_ && !snd_queue_.IsEmpty()) {
    Segment& last = snd_queue_.Back();
    if (last.len < mss_) {
      const size_t take = std::min<size_t>(mss_ - last.len, data.size());
      std::memcpy(last.data.data() + last.len, data.data(), take);
      last.len += static_cast<uint32_t>(take);
      data = data.subspan(take);
      if (data.empty()) return kOk;
    }
  }
  // Ceiling division: 3000 bytes with mss 1376 gives 3 segments.
  const size_t count = data.size() <= mss_ ? 1 : (data.size() + mss_ - 1) / mss_;
  if (count > kMaxFragments) return kSendTooManyFragments;
  for (size_t i = 0; i < count; ++i) {
    const size_t size = std::min<size_t>(mss_, data.size());
    Segment seg;
    seg.data = BufferPool::Shared().Get();
    std::memcpy(seg.data.data(), data.data(), size);
    seg.len = static_cast<uint32_t>(size);
    // Fragment numbers count down to 0 on the last segment: 3 segments get 2, 1, 0.
    seg.frg = stream_ ? 0 : static_cast<uint8_t>(count - 1 - i);
    snd_queue_.Push(std::move(seg));
    data = data.subspan(size);
  }
  return kOk;
}

int KCP::PeekSize() const {
  if (rcv_queue_.IsEmpty()) return kRecvNothing;
  const Segment& first = rcv_queue_.At(0);
  if (first.frg == 0) return static_cast<int>(first.len);
  if (rcv_queue_.Len() < size_t{first.frg} + 1) return kRecvNothing;
  // A peer may send fragment counts that never reach 0; such a message is not
  // complete until a segment with frg 0 is queued.
  int size = 0;
  for (size_t i = 0; i < rcv_queue_.Len(); ++i) {
    const Segment& seg = rcv_queue_.At(i);
    size += static_cast<int>(seg.len);
    if (seg.frg == 0) return size;
  }
  return kRecvNothing;
}

int KCP::Recv(base::MutableByteSpan buf) {
  const int size = PeekSize();
  if (size < 0) return kRecvNothing;
  if (buf.size() < static_cast<size_t>(size)) return kRecvShortBuffer;
  // Taken before popping, so that a queue that was full and now has room makes the next flush tell
  // the peer its window.
  const bool was_full = rcv_queue_.Len() >= rcv_wnd_;
  size_t copied = 0;
  while (std::optional<Segment> seg = rcv_queue_.Pop()) {
    std::memcpy(buf.data() + copied, seg->data.data(), seg->len);
    copied += seg->len;
    if (seg->frg == 0) break;
  }
  // Popping freed room in rcv_queue, so in-order segments waiting in rcv_buf can move in now.
  MoveReceived();
  if (was_full && rcv_queue_.Len() < rcv_wnd_) probe_ |= kAskTell;
  return static_cast<int>(copied);
}

void KCP::MoveReceived() {
  // Stops at the first gap in sn; later segments wait in rcv_buf until the missing one arrives.
  while (!rcv_buf_.IsEmpty() && rcv_buf_.Top().sn == rcv_nxt_ && rcv_queue_.Len() < rcv_wnd_) {
    rcv_queue_.Push(rcv_buf_.Pop());
    ++rcv_nxt_;
  }
}

void KCP::Update() {
  const uint32_t now = clock_();
  if (!updated_) {
    updated_ = 1;
    ts_flush_ = now;
  }
  int32_t slap = TimeDiff(now, ts_flush_);
  // A clock jump of 10 s or more either way resets the schedule to now instead of flushing or
  // waiting for that long.
  if (slap >= kClockJump || slap < -kClockJump) {
    ts_flush_ = now;
    slap = 0;
  }
  if (slap < 0) return;
  ts_flush_ += interval_;
  // When the schedule has fallen a whole interval behind, it restarts from now so flushes do not
  // bunch up.
  if (TimeDiff(now, ts_flush_) >= 0) ts_flush_ = now + interval_;
  flush(FlushMode::kFull);
}

int KCP::SetMtu(uint32_t mtu) {
  if (mtu <= kOverhead || mtu > kMaxMtu) return kMtuOutOfRange;
  // Three datagrams of the new mtu, grown to fit any queued or in-flight segment with its header,
  // since those keep their old length when mss shrinks.
  size_t size = (size_t{mtu} + kOverhead) * 3;
  auto fit = [&size](const Segment& seg) {
    size = std::max<size_t>(size, size_t{seg.len} + kOverhead);
    return true;
  };
  snd_buf_.ForEach(fit);
  snd_queue_.ForEach(fit);
  mtu_ = mtu;
  mss_ = mtu - kOverhead;
  buffer_.assign(size, 0);
  return kOk;
}

void KCP::NoDelay(int nodelay, int interval, int resend, int nc) {
  if (nodelay >= 0) {
    nodelay_ = static_cast<uint32_t>(nodelay);
    rx_minrto_ = nodelay ? kRtoNoDelayMin : kRtoNormalMin;
  }
  if (interval >= 0) {
    interval_ = std::clamp(static_cast<uint32_t>(interval), kIntervalMin, kIntervalMax);
  }
  if (resend >= 0) fastresend_ = resend;
  if (nc >= 0) nocwnd_ = nc;
}

void KCP::WndSize(int snd_wnd, int rcv_wnd) {
  if (snd_wnd > 0) snd_wnd_ = static_cast<uint32_t>(snd_wnd);
  if (rcv_wnd > 0) rcv_wnd_ = static_cast<uint32_t>(rcv_wnd);
}

// `update_ack`: the round-trip estimate and the retransmission time-out.
void KCP::UpdateAck(int32_t rtt) {
  // A zero srtt means no sample yet: rtt 80 seeds srtt 80 and rttvar 40, giving rto 80 + max(100,
  // 160) = 240.
  if (rx_srtt_ == 0) {
    rx_srtt_ = rtt;
    rx_rttvar_ = rtt / 2;
  } else {
    const int32_t delta = rtt - rx_srtt_;
    const int32_t abs_delta = delta < 0 ? -delta : delta;
    rx_srtt_ += delta >> 3;
    // Compared with the already updated srtt; samples well below it move rttvar by 1/32, others by
    // 1/4.
    if (rtt < rx_srtt_ - rx_rttvar_) {
      rx_rttvar_ += (abs_delta - rx_rttvar_) >> 5;
    } else {
      rx_rttvar_ += (abs_delta - rx_rttvar_) >> 2;
    }
  }
  // 64-bit: a peer echoing a forged ts can make rttvar large enough to overflow.
  const int64_t rto = int64_t{rx_srtt_} + std::max<int64_t>(interval_, int64_t{rx_rttvar_} * 4);
  rx_rto_ = static_cast<uint32_t>(std::clamp<int64_t>(rto, rx_minrto_, kRtoMax));
}

}  // namespace quillmoor::kcp
