// The receiving task: reads frames from the connection and applies them.

#include "mux/core.h"
#include "mux/errors.h"
#include "mux/stream.h"

namespace quillmoor::mux {
namespace {

// Errors the peer caused by breaking a rule: answered with go-away code 1.
bool IsProtocolError(const base::Error& e) {
  return e.Is(ErrRecvWindowExceeded) || e.Is(ErrDuplicateStream) || e.Is(ErrUnexpectedFlag);
}

}  // namespace

void Core::RecvLoop() {
  FrameReader reader(*conn_, opts_.read_buffer);
  while (true) {
    auto h = reader.ReadHeader();
    base::Status st = h ? HandleFrame(reader, *h) : base::Status(base::Fail(h.error()));
    if (!st) {
      const bool rule = IsProtocolError(st.error());
      End(st.error(), rule ? std::optional<uint32_t>(kGoAwayProtocol) : std::nullopt);
      return;
    }
  }
}

base::Status Core::HandleFrame(FrameReader& reader, const FrameHeader& h) {
  switch (h.type) {
    case FrameType::kData:
      return HandleData(reader, h);
    case FrameType::kWindowUpdate:
      return HandleWindowUpdate(h);
    case FrameType::kPing:
      return HandlePing(h);
    case FrameType::kGoAway:
      return HandleGoAway(h);
  }
  return base::Fail(ErrInvalidMsgType);
}

base::Status Core::HandleData(FrameReader& reader, const FrameHeader& h) {
  auto s = StreamFor(h);
  if (!s) return base::Fail(s.error());
  if (!*s) return reader.Discard(h.length);
  // The window bounds what the peer may make this end hold.
  if (auto st = (*s)->ReceiveData(reader, h); !st) return st;
  return Apply(h, **s);
}

base::Status Core::HandleWindowUpdate(const FrameHeader& h) {
  auto s = StreamFor(h);
  if (!s) return base::Fail(s.error());
  if (!*s) return {};
  return Apply(h, **s);
}

base::Status Core::HandlePing(const FrameHeader& h) {
  if (h.Has(kFlagSyn)) {
    // A reply that cannot be queued is dropped; the peer's own timer decides.
    (void)SendControl(FrameHeader{FrameType::kPing, kFlagAck, 0, h.length}, true);
    return {};
  }
  if (h.Has(kFlagAck)) {
    std::lock_guard lock(mu_);
    if (keepalive_) keepalive_->OnReply(h.length, base::Now());
    timer_.notify_all();
  }
  return {};
}

base::Status Core::HandleGoAway(const FrameHeader& h) {
  switch (h.length) {
    case kGoAwayNormal: {
      std::lock_guard lock(mu_);
      remote_goaway_ = true;
      changed_.notify_all();
      return {};
    }
    case kGoAwayProtocol:
      return base::Fail(ErrRemoteProtocol);
    case kGoAwayInternal:
      return base::Fail(ErrRemoteInternal);
    default:
      return base::Fail(ErrUnexpectedGoAway);
  }
}

// The stream a frame belongs to, created by its SYN; nullptr when it has none
// (unknown, over, or refused).
base::Result<std::shared_ptr<Stream>> Core::StreamFor(const FrameHeader& h) {
  if (h.Has(kFlagSyn)) return IncomingSyn(h.stream);
  return Find(h.stream);
}

// Hands the frame's flags and window increment to its stream (after the payload
// of a data frame); a stream the flags ended is forgotten.
base::Status Core::Apply(const FrameHeader& h, Stream& s) {
  const uint16_t flags = h.flags & (kFlagAck | kFlagFin | kFlagRst);
  const uint32_t increment = h.type == FrameType::kWindowUpdate ? h.length : 0;
  auto effect = s.OnFrame(flags, increment);
  if (!effect) return base::Fail(effect.error());
  if (effect->open_settled) SettleOpen(h.stream);
  if (effect->gone) Forget(h.stream);
  return {};
}

base::Result<std::shared_ptr<Stream>> Core::IncomingSyn(uint32_t id) {
  {
    std::lock_guard lock(mu_);
    if (ended_) return std::shared_ptr<Stream>();
    if (streams_.contains(id)) return base::Fail(ErrDuplicateStream);
    if (backlog_.size() < opts_.accept_backlog) {
      auto s = std::make_shared<Stream>(shared_from_this(),
                                        StreamState::Accepted(id, opts_.max_stream_window, recv_pool_));
      streams_[id] = Entry{s};
      backlog_.push_back(s);
      changed_.notify_all();
      return s;
    }
  }
  // The backlog is full: refuse the stream; its frames are ignored from now on.
  (void)SendControl(FrameHeader{FrameType::kWindowUpdate, kFlagRst, id, 0}, true);
  return std::shared_ptr<Stream>();
}

}  // namespace quillmoor::mux
