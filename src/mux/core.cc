/*
 * Runs one multiplexed session over a byte connection: a stream table and an accept backlog under
 * mu_, a send queue that Open, Accept, SendControl and QueueData feed, and SendLoop, which drains
 * that queue onto the connection. End tears the session down once, swapping the tables out under
 * the lock and aborting their streams after it is released. A stream opened here counts against
 * accept_backlog until SettleOpen or Forget clears it. changed_ wakes waiters on state changes,
 * and timer_ is notified whenever a deadline is set or the session ends.
 */
#include "mux/core.h"

#include <algorithm>

#include "mux/errors.h"
#include "mux/stream.h"
#include "mux/wait.h"

namespace quillmoor::mux {

Core::Core(std::unique_ptr<base::Stream> conn, bool client, const Options& opts)
    : opts_(opts), conn_(std::move(conn)), queue_(std::max<size_t>(opts.send_queue, 1)),
      recv_pool_(BufferPool::Create(std::max<size_t>(opts.max_stream_window / RecvBuffer::kBlockSize, 1),
                                    RecvBuffer::kBlockSize)),
      send_pool_(BufferPool::Create(kKeptSendBuffers, kMaxKeptSendBuffer)),
      next_id_(client ? 1 : 2) {
  if (opts_.keepalive) {
    keepalive_.emplace(opts_.keepalive_interval, opts_.write_timeout, base::Now());
  }
}

Core::~Core() = default;

void Core::End(const base::Error& reason, std::optional<uint32_t> goaway) {
  std::unordered_map<uint32_t, Entry> streams;
  std::deque<std::shared_ptr<Stream>> backlog;
  {
    std::lock_guard lock(mu_);
    // Only the first call records its reason and go-away; later calls return at once.
    if (ended_) return;
    ended_ = true;
    reason_ = reason;
    goaway_ = goaway;
    // The tables are swapped out so that the streams are aborted after mu_ is released.
    streams.swap(streams_);
    backlog.swap(backlog_);
    opens_pending_ = 0;
    changed_.notify_all();
    timer_.notify_all();
  }
  if (goaway) {
    // The sending task still writes the go-away frame, then closes the connection;
    // a write stuck on a peer that does not read gives up after the write timeout.
    conn_->SetWriteDeadline(base::After(opts_.write_timeout));
  } else {
    conn_->Close();
  }
  // SendLoop leaves its loop once Pop returns nothing, then writes the go-away frame if one was
  // recorded.
  queue_.Close();
  for (auto& [id, entry] : streams) entry.stream->Abort();
  for (auto& s : backlog) s->Abort();
}

void Core::Close() { End(ErrSessionShutdown, std::nullopt); }

bool Core::Ended() const {
  std::lock_guard lock(mu_);
  return ended_;
}

bool Core::WaitEnded(base::TimePoint deadline) const {
  std::unique_lock lock(mu_);
  return WaitUntil(changed_, lock, deadline, [&] { return ended_; });
}

std::optional<base::Error> Core::Reason() const {
  std::lock_guard lock(mu_);
  return reason_;
}

size_t Core::NumStreams() const {
  std::lock_guard lock(mu_);
  return streams_.size();
}

std::shared_ptr<Stream> Core::Find(uint32_t id) const {
  std::lock_guard lock(mu_);
  auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : it->second.stream;
}

base::Result<std::shared_ptr<Stream>> Core::Open(base::TimePoint deadline) {
  std::shared_ptr<Stream> s;
  {
    std::unique_lock lock(mu_);
    // Ending and a remote go-away are checked before the time-out, so they win even when the
    // deadline has passed.
    const bool slot = WaitUntil(changed_, lock, deadline, [&] {
      return ended_ || remote_goaway_ || opens_pending_ < opts_.accept_backlog;
    });
    if (ended_) return base::Fail(ErrSessionShutdown);
    if (remote_goaway_) return base::Fail(ErrRemoteGoAway);
    if (!slot) return base::Fail(base::ErrTimeout);
    // A failed id allocation is returned before any stream is registered.
    auto id = TakeStreamId(next_id_);
    if (!id) return base::Fail(id.error());
    s = std::make_shared<Stream>(shared_from_this(), StreamState::Opened(*id, opts_.max_stream_window, recv_pool_));
    // The entry starts pending with an open deadline, and timer_ is woken so the new deadline is
    // seen.
    streams_[*id] = Entry{s, true, base::After(opts_.open_timeout)};
    ++opens_pending_;
    timer_.notify_all();
  }
  // The opening frame is queued outside the lock; on failure the stream is aborted and Forget
  // releases its pending slot.
  if (auto st = SendControl(*s->TakeOpeningUpdate()); !st) {
    s->Abort();
    Forget(s->id());
    return base::Fail(st.error());
  }
  return s;
}

base::Result<std::shared_ptr<Stream>> Core::Accept(base::TimePoint deadline) {
  std::shared_ptr<Stream> s;
  {
    std::unique_lock lock(mu_);
    const bool ready = WaitUntil(changed_, lock, deadline, [&] { return ended_ || !backlog_.empty(); });
    if (ended_) return base::Fail(ErrSessionShutdown);
    if (!ready) return base::Fail(base::ErrTimeout);
    s = std::move(backlog_.front());
    backlog_.pop_front();
  }
  // Only a stream that still holds an opening update sends one; a send failure is returned without
  // aborting the stream.
  if (auto upd = s->TakeOpeningUpdate()) {
    if (auto st = SendControl(*upd); !st) return base::Fail(st.error());
  }
  return s;
}

void Core::SettleOpen(uint32_t id) {
  std::lock_guard lock(mu_);
  auto it = streams_.find(id);
  // Unknown ids and already-settled streams are ignored, so a second settle cannot decrement the
  // count twice.
  if (it == streams_.end() || !it->second.open_pending) return;
  it->second.open_pending = false;
  it->second.open_deadline = base::kNoDeadline;
  --opens_pending_;
  changed_.notify_all();
}

void Core::Forget(uint32_t id) {
  std::shared_ptr<Stream> dropped;  // released after the lock
  std::lock_guard lock(mu_);
  auto it = streams_.find(id);
  if (it == streams_.end()) return;
  // A stream forgotten while still pending frees its slot and wakes Open callers waiting for room.
  if (it->second.open_pending) {
    --opens_pending_;
    changed_.notify_all();
  }
  dropped = std::move(it->second.stream);
  streams_.erase(it);
}

void Core::ArmCloseTimer(uint32_t id) {
  std::lock_guard lock(mu_);
  auto it = streams_.find(id);
  if (it == streams_.end()) return;
  // Each call restarts the close deadline from now.
  it->second.close_deadline = base::After(opts_.close_timeout);
  timer_.notify_all();
}

base::Status Core::SendControl(const FrameHeader& h, bool urgent) {
  return queue_.Push(std::make_shared<OutFrame>(h), base::After(opts_.write_timeout), urgent);
}

namespace {

// A time-out caused by the caller's own deadline is the base layer's ErrTimeout.
base::Status TimeoutCause(base::Status st, base::TimePoint deadline, base::TimePoint limit) {
  // Example: with a caller deadline of 2 s and a write timeout of 10 s the limit is 2 s, so a
  // write time-out becomes ErrTimeout; with a deadline of 20 s the limit is 10 s and
  // ErrWriteTimeout stays.
  if (!st && st.error().Is(ErrWriteTimeout) && deadline <= limit) return base::Fail(base::ErrTimeout);
  return st;
}

}  // namespace

base::Result<std::shared_ptr<OutFrame>> Core::QueueData(const FrameHeader& h, base::ByteSpan payload,
                                                        base::TimePoint deadline) {
  // The payload goes into a send_pool_ buffer, and expires caps both the wait to enter the queue
  // and the later wait in AwaitData.
  auto f = std::make_shared<OutFrame>(h, payload, *send_pool_);
  f->expires = base::After(opts_.write_timeout);
  const base::TimePoint limit = std::min(deadline, f->expires);
  if (auto st = queue_.Push(f, limit); !st) return base::Fail(TimeoutCause(st, deadline, limit).error());
  return f;
}

base::Status Core::AwaitData(const std::shared_ptr<OutFrame>& f, base::TimePoint deadline, bool& unsent) {
  const base::TimePoint limit = std::min(deadline, f->expires);
  auto st = queue_.Wait(*f, limit);
  // unsent is true only when the wait hit a write time-out and Cancel returned true for the frame.
  unsent = !st && st.error().Is(ErrWriteTimeout) && queue_.Cancel(f);
  return TimeoutCause(std::move(st), deadline, limit);
}

void Core::SendLoop() {
  while (auto f = queue_.Pop()) {
    // The payload is written only after the header succeeded; Complete passes the result to
    // whoever waits on the frame.
    auto st = base::WriteAll(*conn_, f->header);
    if (st && !f->payload().empty()) st = base::WriteAll(*conn_, f->payload());
    queue_.Complete(*f, st);
    // A write failure ends the session without go-away, which closes the connection and the queue
    // and so ends this loop.
    if (!st) End(st.error(), std::nullopt);
  }
  // goaway_ is read under mu_ because End sets it under mu_.
  std::optional<uint32_t> goaway;
  {
    std::lock_guard lock(mu_);
    goaway = goaway_;
  }
  if (goaway) {
    // Written directly after the queue has drained, so the go-away frame follows every queued
    // frame; its result is ignored because the connection is closed next.
    const auto h = EncodeHeader(FrameHeader{FrameType::kGoAway, 0, 0, *goaway});
    (void)base::WriteAll(*conn_, h);
  }
  conn_->Close();
}

}  // namespace quillmoor::mux
