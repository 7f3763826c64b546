/*
 * A bounded frame queue between producers and the one sending task, all guarded by mu_. Push waits
 * on room_ and Pop waits on ready_. Each frame carries its own done flag, result and condition
 * variable; Complete or Close sets them, and Wait sleeps on them. Cancel removes a frame still
 * queued so that its writer can stop waiting.
 */
#include "mux/send_queue.h"

#include <algorithm>
#include <cstring>

#include "mux/errors.h"
#include "mux/wait.h"

namespace quillmoor::mux {

OutFrame::OutFrame(const FrameHeader& h, base::ByteSpan payload, BufferPool& pool)
    : header(EncodeHeader(h)),
      buffer(payload.empty() ? BufferPool::Buffer() : pool.Take(payload.size())),
      size(payload.size()) {
  if (!payload.empty()) std::memcpy(buffer.data(), payload.data(), payload.size());
}

base::Status SendQueue::Push(std::shared_ptr<OutFrame> f, base::TimePoint deadline, bool urgent) {
  std::unique_lock lock(mu_);
  // Urgent pushes see twice the capacity. With capacity 2, an ordinary push waits once 2 frames
  // are queued, but an urgent one waits only at 4.
  const size_t limit = urgent ? 2 * capacity_ : capacity_;
  const bool room = WaitUntil(room_, lock, deadline, [&] { return closed_ || frames_.size() < limit; });
  // closed_ is tested before the wait's result, so a Close during the wait reports shutdown even
  // if the deadline passed as well.
  if (closed_) return base::Fail(ErrSessionShutdown);
  if (!room) return base::Fail(ErrWriteTimeout);
  frames_.push_back(std::move(f));
  ready_.notify_one();
  return {};
}

base::Status SendQueue::Wait(OutFrame& f, base::TimePoint deadline) {
  std::unique_lock lock(mu_);
  // A timeout leaves the frame queued or in flight; removing it is up to the caller through
  // Cancel.
  if (!WaitUntil(f.written, lock, deadline, [&] { return f.done; })) return base::Fail(ErrWriteTimeout);
  return f.result;
}

bool SendQueue::Cancel(const std::shared_ptr<OutFrame>& f) {
  std::lock_guard lock(mu_);
  auto it = std::find(frames_.begin(), frames_.end(), f);
  if (it == frames_.end()) return false;
  frames_.erase(it);
  room_.notify_all();
  return true;
}

std::shared_ptr<OutFrame> SendQueue::Pop() {
  std::unique_lock lock(mu_);
  ready_.wait(lock, [&] { return closed_ || !frames_.empty(); });
  if (closed_) return nullptr;
  auto f = std::move(frames_.front());
  frames_.pop_front();
  room_.notify_all();  // urgent and ordinary producers wait for different limits
  return f;
}

void SendQueue::Complete(OutFrame& f, base::Status result) {
  std::lock_guard lock(mu_);
  f.done = true;
  f.result = std::move(result);
  f.written.notify_all();
}

void SendQueue::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return;
  closed_ = true;
  for (auto& f : frames_) {
    f->done = true;
    f->result = base::Fail(ErrSessionShutdown);
    f->written.notify_all();
  }
  frames_.clear();
  room_.notify_all();
  ready_.notify_all();
}

}  // namespace quillmoor::mux
