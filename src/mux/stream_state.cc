#include "mux/stream_state.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "mux/errors.h"

namespace quillmoor::mux {
namespace {
constexpr size_t kSmallPayload = 16 * 1024;
constexpr size_t kSmallChunk = 64 * 1024;
}  // namespace

StreamState::StreamState(uint32_t id, Phase phase, uint16_t pending, uint32_t max_window)
    : id_(id),
      phase_(phase),
      pending_(pending),
      awaiting_ack_(phase == Phase::kNew),
      max_window_(std::max(max_window, kInitialWindow)) {}

StreamState StreamState::Opened(uint32_t id, uint32_t max_window) {
  return StreamState(id, Phase::kNew, kFlagSyn, max_window);
}

StreamState StreamState::Accepted(uint32_t id, uint32_t max_window) {
  return StreamState(id, Phase::kSynReceived, kFlagAck, max_window);
}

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

base::Status StreamState::OnData(base::Bytes payload) {
  if (payload.size() > recv_window_) return base::Fail(ErrRecvWindowExceeded);
  recv_window_ -= static_cast<uint32_t>(payload.size());
  if (payload.empty() || phase_ == Phase::kReset) return {};
  buffered_ += payload.size();
  // Small payloads join the last chunk so that a flood of tiny frames costs no
  // more memory than the bytes themselves.
  if (payload.size() < kSmallPayload && !chunks_.empty() && chunks_.back().size() < kSmallChunk) {
    chunks_.back().insert(chunks_.back().end(), payload.begin(), payload.end());
    return {};
  }
  chunks_.push_back(std::move(payload));
  return {};
}

void StreamState::OnWindowUpdate(uint32_t increment) {
  const uint64_t sum = uint64_t{send_window_} + increment;
  send_window_ = static_cast<uint32_t>(std::min<uint64_t>(sum, std::numeric_limits<uint32_t>::max()));
}

Readiness StreamState::CanRead() const {
  if (phase_ == Phase::kReset) return Readiness::kReset;
  if (buffered_ > 0) return Readiness::kData;
  if (phase_ == Phase::kRemoteClose || phase_ == Phase::kClosed) return Readiness::kEnd;
  return Readiness::kWait;
}

size_t StreamState::Read(base::MutableByteSpan out) {
  size_t done = 0;
  while (done < out.size() && !chunks_.empty()) {
    const base::Bytes& front = chunks_.front();
    const size_t n = std::min(out.size() - done, front.size() - front_offset_);
    std::memcpy(out.data() + done, front.data() + front_offset_, n);
    done += n;
    front_offset_ += n;
    if (front_offset_ == front.size()) {
      chunks_.pop_front();
      front_offset_ = 0;
    }
  }
  buffered_ -= done;
  return done;
}

std::optional<FrameHeader> StreamState::TakeWindowUpdate(bool force) {
  const int64_t increment =
      int64_t{max_window_} - static_cast<int64_t>(buffered_) - int64_t{recv_window_};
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
  pending_ |= h.flags & (kFlagSyn | kFlagAck);
}

std::optional<FrameHeader> StreamState::Close(bool& gone) {
  gone = false;
  switch (phase_) {
    case Phase::kNew:
    case Phase::kSynSent:
    case Phase::kSynReceived:
    case Phase::kEstablished: {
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
  if (phase_ != Phase::kReset) phase_ = Phase::kClosed;
  awaiting_ack_ = false;
}

}  // namespace quillmoor::mux
