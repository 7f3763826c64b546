/*
 * Keeps one stream's protocol state with no I/O: its phase, the SYN or ACK still owed to the peer,
 * both flow-control windows and the unread received bytes. Outgoing work takes pending flags
 * through TakeFlags, so whichever frame leaves first (data, window update, FIN or RST) carries
 * them and moves the phase on. Received data frames pass StartData, then CommitData per piece,
 * then OnFlags. Reads return window through TakeWindowUpdate.
 */
#include "mux/stream_state.h"

#include <algorithm>
#include <limits>

#include "mux/errors.h"

namespace quillmoor::mux {

// The maximum window never falls below kInitialWindow, and only a stream this end opened waits for
// an ACK.
StreamState::StreamState(uint32_t id, Phase phase, uint16_t pending, uint32_t max_window,
                         std::shared_ptr<BufferPool> pool)
    : id_(id),
      phase_(phase),
      pending_(pending),
      awaiting_ack_(phase == Phase::kNew),
      max_window_(std::max(max_window, kInitialWindow)),
      data_(std::move(pool)) {}

StreamState StreamState::Opened(uint32_t id, uint32_t max_window, std::shared_ptr<BufferPool> pool) {
  return StreamState(id, Phase::kNew, kFlagSyn, max_window, std::move(pool));
}

StreamState StreamState::Accepted(uint32_t id, uint32_t max_window, std::shared_ptr<BufferPool> pool) {
  return StreamState(id, Phase::kSynReceived, kFlagAck, max_window, std::move(pool));
}

// Taking SYN from kNew or ACK from kSynReceived advances the phase, because those flags are now on
// their way.
uint16_t StreamState::TakeFlags() {
  const uint16_t flags = pending_;
  pending_ = 0;
  if ((flags & kFlagSyn) && phase_ == Phase::kNew) phase_ = Phase::kSynSent;
  if ((flags & kFlagAck) && phase_ == Phase::kSynReceived) phase_ = Phase::kEstablished;
  return flags;
}

FrameHeader StreamState::Control(uint16_t flags, uint32_t length) {
  return FrameHeader{FrameType::kWindowUpdate, flags, id_, length};
}

// Flags are applied in the order ACK, FIN, RST, so a frame with both FIN and RST ends in kReset.
base::Result<FlagEffect> StreamState::OnFlags(uint16_t flags) {
  FlagEffect effect;
  if (flags & kFlagAck) {
    if (phase_ == Phase::kSynSent) phase_ = Phase::kEstablished;
    effect.open_settled = awaiting_ack_;
    awaiting_ack_ = false;
  }
  if (flags & kFlagFin) {
    switch (phase_) {
      case Phase::kNew:
      case Phase::kSynSent:
      case Phase::kSynReceived:
      case Phase::kEstablished:
        phase_ = Phase::kRemoteClose;
        break;
      case Phase::kLocalClose:
        phase_ = Phase::kClosed;
        effect.gone = true;
        break;
      default:
        // A FIN in kRemoteClose, kClosed or kReset is refused; an ACK in the same frame has
        // already been applied.
        return base::Fail(ErrUnexpectedFlag);
    }
  }
  if (flags & kFlagRst) {
    phase_ = Phase::kReset;
    effect.gone = true;
    effect.open_settled = effect.open_settled || awaiting_ack_;
    awaiting_ack_ = false;
  }
  return effect;
}

base::Result<bool> StreamState::StartData(uint32_t length, bool reset) {
  if (length > recv_window_) return base::Fail(ErrRecvWindowExceeded);
  // Kept payload lowers the window piece by piece in CommitData instead of here.
  if (!reset && phase_ != Phase::kReset) return true;
  recv_window_ -= length;
  return false;
}

// The window falls as the payload comes in, so that a window update computed
// halfway through a frame never hands out the part still on its way.
void StreamState::CommitData(size_t n, bool direct) {
  recv_window_ -= static_cast<uint32_t>(n);
  if (!direct) data_.Commit(n);
}

void StreamState::OnWindowUpdate(uint32_t increment) {
  // The sum is taken in 64 bits and clamped: 0xFFFFFFF0 plus 0x20 gives 0xFFFFFFFF.
  const uint64_t sum = uint64_t{send_window_} + increment;
  send_window_ = static_cast<uint32_t>(std::min<uint64_t>(sum, std::numeric_limits<uint32_t>::max()));
}

Readiness StreamState::CanRead() const {
  if (phase_ == Phase::kReset) return Readiness::kReset;
  if (data_.size() > 0) return Readiness::kData;
  if (phase_ == Phase::kRemoteClose || phase_ == Phase::kClosed) return Readiness::kEnd;
  return Readiness::kWait;
}

size_t StreamState::Read(base::MutableByteSpan out) { return data_.Read(out); }

std::optional<FrameHeader> StreamState::TakeWindowUpdate(bool force) {
  // The increment is what the reader consumed but the peer may not yet send again. Bytes written
  // straight into a reader's buffer never enter data_ and so count as consumed. With a maximum of
  // 1000, 100 buffered and a window of 300, it is 600, at least 500, so 600 is sent and the window
  // becomes 900.
  const int64_t increment =
      int64_t{max_window_} - static_cast<int64_t>(data_.size()) - int64_t{recv_window_};
  const bool enough = increment >= int64_t{max_window_ / 2};
  if (!enough && pending_ == 0 && !force) return std::nullopt;
  const uint32_t delta = increment > 0 ? static_cast<uint32_t>(increment) : 0;
  recv_window_ += delta;
  return Control(TakeFlags(), delta);
}

base::Status StreamState::CanWrite() const {
  switch (phase_) {
    case Phase::kLocalClose:
    case Phase::kClosed:
      return base::Fail(ErrStreamClosed);
    case Phase::kReset:
      return base::Fail(ErrConnectionReset);
    default:
      return {};
  }
}

std::optional<FrameHeader> StreamState::TakeDataFrame(size_t want) {
  if (send_window_ == 0 || want == 0) return std::nullopt;
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(want, send_window_));
  send_window_ -= n;
  return FrameHeader{FrameType::kData, TakeFlags(), id_, n};
}

void StreamState::UndoDataFrame(const FrameHeader& h) {
  OnWindowUpdate(h.length);
  // The window and flags come back, but the phase that TakeFlags advanced stays as it is.
  pending_ |= h.flags & (kFlagSyn | kFlagAck);
}

std::optional<FrameHeader> StreamState::Close(bool& gone) {
  gone = false;
  switch (phase_) {
    case Phase::kNew:
    case Phase::kSynSent:
    case Phase::kSynReceived:
    case Phase::kEstablished: {
      // TakeFlags runs first so that a SYN or ACK still owed rides on the FIN.
      const uint16_t flags = TakeFlags();
      phase_ = Phase::kLocalClose;
      return Control(flags | kFlagFin, 0);
    }
    case Phase::kRemoteClose: {
      const uint16_t flags = TakeFlags();
      phase_ = Phase::kClosed;
      gone = true;
      return Control(flags | kFlagFin, 0);
    }
    default:
      return std::nullopt;
  }
}

FrameHeader StreamState::ForceClose() {
  const uint16_t flags = TakeFlags();
  phase_ = Phase::kClosed;
  awaiting_ack_ = false;
  return Control(flags | kFlagRst, 0);
}

void StreamState::Abort() {
  // A reset is kept so that reads go on reporting it instead of the end.
  if (phase_ != Phase::kReset) phase_ = Phase::kClosed;
  awaiting_ack_ = false;
}

}  // namespace quillmoor::mux
