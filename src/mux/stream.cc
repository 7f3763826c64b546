#include "mux/stream.h"

#include <algorithm>

#include "mux/core.h"
#include "mux/errors.h"

namespace quillmoor::mux {

Stream::Stream(std::shared_ptr<Core> core, StreamState state)
    : core_(std::move(core)), id_(state.id()), state_(std::move(state)) {}

bool Stream::WaitLocked(std::unique_lock<std::mutex>& lock, base::TimePoint deadline) {
  if (base::Now() >= deadline) return false;
  if (deadline == base::kNoDeadline) {
    cv_.wait(lock);
  } else {
    cv_.wait_until(lock, deadline);
  }
  return true;
}

// Waits until the stream has data, has ended, or the deadline passed. Meanwhile,
// when no deadline is set, `p` is lent to the receiving task: returns how many
// bytes it put there (0 when the data is in state_ instead).
base::Result<size_t> Stream::WaitReadable(std::unique_lock<std::mutex>& lock, base::MutableByteSpan p) {
  base::Result<size_t> got = 0;
  while (true) {
    if (lent_busy_) {  // the receiving task is writing into p
      cv_.wait(lock);
      continue;
    }
    const Readiness ready = state_.CanRead();
    if (ready == Readiness::kReset) {
      got = base::Fail(ErrConnectionReset);
      break;
    }
    if (lent_filled_ > 0) {  // comes before anything in state_
      got = lent_filled_;
      break;
    }
    if (ready == Readiness::kData) break;
    if (ready == Readiness::kEnd) {
      got = base::Fail(base::ErrEOF);
      break;
    }
    lent_ = read_deadline_ == base::kNoDeadline ? p : base::MutableByteSpan();
    if (!WaitLocked(lock, read_deadline_)) {
      got = base::Fail(base::ErrTimeout);
      break;
    }
  }
  lent_ = {};
  lent_filled_ = 0;
  return got;
}

base::Result<size_t> Stream::Read(base::MutableByteSpan p) {
  if (p.empty()) return 0;
  size_t n = 0;
  std::optional<FrameHeader> update;
  {
    std::unique_lock lock(mu_);
    auto direct = WaitReadable(lock, p);
    if (!direct) return base::Fail(direct.error());
    n = *direct > 0 ? *direct : state_.Read(p);
    const Phase ph = state_.phase();
    if (ph != Phase::kClosed && ph != Phase::kReset) update = state_.TakeWindowUpdate();
  }
  // The data is the caller's either way; a lost update only slows the peer.
  if (update) (void)core_->SendControl(*update);
  return n;
}

base::Result<FrameHeader> Stream::NextDataFrame(size_t want) {
  std::unique_lock lock(mu_);
  while (true) {
    if (auto st = state_.CanWrite(); !st) return base::Fail(st.error());
    if (auto h = state_.TakeDataFrame(want)) return *h;
    if (!WaitLocked(lock, write_deadline_)) return base::Fail(base::ErrTimeout);
  }
}

base::TimePoint Stream::WriteDeadline() const {
  std::lock_guard lock(mu_);
  return write_deadline_;
}

// Waits for a queued frame; gives its window back when it never left.
base::Status Stream::AwaitFrame(const std::shared_ptr<OutFrame>& f, const FrameHeader& h,
                                base::TimePoint deadline) {
  bool unsent = false;
  auto st = core_->AwaitData(f, deadline, unsent);
  if (unsent) {
    std::lock_guard lock(mu_);
    state_.UndoDataFrame(h);
    cv_.notify_all();
  }
  return st;
}

// Cuts `p` into data frames and queues them, keeping one frame queued ahead of
// the one being waited for so that the sending task never runs dry.
base::Status Stream::SendFrames(base::ByteSpan p) {
  std::shared_ptr<OutFrame> prev;
  FrameHeader prev_h;
  base::Status st;
  for (size_t done = 0; done < p.size() && st;) {
    auto h = NextDataFrame(p.size() - done);
    if (!h) {
      st = base::Fail(h.error());
      break;
    }
    auto f = core_->QueueData(*h, p.subspan(done, h->length), WriteDeadline());
    if (!f) {
      std::lock_guard lock(mu_);
      state_.UndoDataFrame(*h);
      st = base::Fail(f.error());
      break;
    }
    done += h->length;
    if (prev) {
      st = AwaitFrame(prev, prev_h, WriteDeadline());
      // A frame behind one that failed stays unsent where it can, so the peer
      // never gets a stream with a hole in it.
      if (!st && core_->CancelData(*f)) {
        std::lock_guard lock(mu_);
        state_.UndoDataFrame(*h);
      }
    }
    prev = std::move(*f);
    prev_h = *h;
  }
  if (prev && st) st = AwaitFrame(prev, prev_h, WriteDeadline());
  return st;
}

base::Result<size_t> Stream::Write(base::ByteSpan p) {
  {
    std::unique_lock turn(write_turn_mu_);
    const base::TimePoint deadline = WriteDeadline();
    const auto free = [&] { return !writing_; };
    if (deadline == base::kNoDeadline) {
      write_turn_.wait(turn, free);
    } else if (!write_turn_.wait_until(turn, deadline, free)) {
      return base::Fail(base::ErrTimeout);
    }
    writing_ = true;
  }
  const base::Status st = SendFrames(p);
  {
    std::lock_guard turn(write_turn_mu_);
    writing_ = false;
    write_turn_.notify_one();
  }
  if (!st) return base::Fail(st.error());
  return p.size();
}

void Stream::Close() {
  bool gone = false;
  std::optional<FrameHeader> fin;
  {
    std::lock_guard lock(mu_);
    fin = state_.Close(gone);
    cv_.notify_all();
  }
  if (!fin) return;
  (void)core_->SendControl(*fin);
  if (gone) {
    core_->Forget(id_);
  } else {
    core_->ArmCloseTimer(id_);
  }
}

void Stream::SetReadDeadline(base::TimePoint t) {
  std::lock_guard lock(mu_);
  read_deadline_ = t;
  cv_.notify_all();
}

void Stream::SetWriteDeadline(base::TimePoint t) {
  std::lock_guard lock(mu_);
  write_deadline_ = t;
  cv_.notify_all();
}

std::string Stream::RemoteAddr() const { return core_->RemoteAddr(); }

// The lent buffer while it has room and nothing waits in state_ (whose bytes come
// first), else the stream's own blocks.
base::MutableByteSpan Stream::PayloadSpace(size_t want) {
  if (lent_filled_ < lent_.size() && state_.buffered() == 0) {
    lent_busy_ = true;
    return lent_.subspan(lent_filled_, std::min(want, lent_.size() - lent_filled_));
  }
  return state_.DataSpace(want);
}

void Stream::PayloadIn(size_t n) {
  state_.CommitData(n, lent_busy_);
  if (lent_busy_) lent_filled_ += n;
  lent_busy_ = false;
  cv_.notify_all();
}

base::Status Stream::ReceiveData(FrameReader& reader, const FrameHeader& h) {
  std::unique_lock lock(mu_);
  auto keep = state_.StartData(h.length, h.Has(kFlagRst));
  lock.unlock();
  if (!keep) return base::Fail(keep.error());
  if (!*keep) return reader.Discard(h.length);
  for (uint32_t left = h.length; left > 0;) {
    lock.lock();
    const base::MutableByteSpan space = PayloadSpace(left);
    lock.unlock();
    // The connection is read without the lock: the reader may take what is in.
    const base::Status st = reader.ReadPayload(space);
    lock.lock();
    PayloadIn(st ? space.size() : 0);
    lock.unlock();
    if (!st) return st;
    left -= static_cast<uint32_t>(space.size());
  }
  return {};
}

base::Result<FlagEffect> Stream::OnFrame(uint16_t flags, uint32_t increment) {
  std::lock_guard lock(mu_);
  cv_.notify_all();
  auto effect = state_.OnFlags(flags);
  if (effect) state_.OnWindowUpdate(increment);
  return effect;
}

std::optional<FrameHeader> Stream::TakeOpeningUpdate() {
  std::lock_guard lock(mu_);
  return state_.TakeWindowUpdate(true);
}

std::optional<FrameHeader> Stream::ForceClose() {
  std::lock_guard lock(mu_);
  if (state_.phase() != Phase::kLocalClose) return std::nullopt;
  auto rst = state_.ForceClose();
  cv_.notify_all();
  return rst;
}

void Stream::Abort() {
  std::lock_guard lock(mu_);
  state_.Abort();
  cv_.notify_all();
}

Phase Stream::phase() const {
  std::lock_guard lock(mu_);
  return state_.phase();
}

}  // namespace quillmoor::mux
