// The timer task: keep-alive pings, open time-outs and close time-outs.

#include <algorithm>

#include "mux/core.h"
#include "mux/errors.h"
#include "mux/stream.h"
#include "mux/wait.h"

namespace quillmoor::mux {

void Core::TimerLoop() {
  std::unique_lock lock(mu_);
  while (!ended_) {
    TimerWork work = CollectTimerWork(base::Now());
    lock.unlock();
    RunTimerWork(work);
    lock.lock();
    if (ended_) break;
    // Anything that brings a deadline forward notifies timer_; waking early only
    // means one more pass.
    if (work.next == base::kNoDeadline) {
      timer_.wait(lock);
    } else {
      timer_.wait_until(lock, work.next);
    }
  }
}

// Under mu_: what is due at `now`, and when to look again.
Core::TimerWork Core::CollectTimerWork(base::TimePoint now) {
  TimerWork work;
  if (keepalive_) {
    const Keepalive::Step step = keepalive_->Poll(now);
    if (step.action == Keepalive::Action::kTimedOut) work.fatal = ErrKeepaliveTimeout;
    if (step.action == Keepalive::Action::kSendPing) work.ping = step;
    work.next = keepalive_->NextWake();
  }
  for (auto& [id, entry] : streams_) {
    if (entry.open_deadline <= now) work.fatal = ErrOpenTimeout;
    if (entry.close_deadline <= now) {
      work.expired.push_back(entry.stream);
      entry.close_deadline = base::kNoDeadline;
    }
    work.next = std::min(work.next, std::min(entry.open_deadline, entry.close_deadline));
  }
  return work;
}

void Core::RunTimerWork(const TimerWork& work) {
  if (work.fatal) {
    End(*work.fatal, std::nullopt);
    return;
  }
  if (work.ping) {
    // A ping that cannot be queued goes unanswered; the reply timer ends the session.
    (void)SendControl(FrameHeader{FrameType::kPing, kFlagSyn, 0, work.ping->ping_id});
  }
  for (const auto& s : work.expired) {
    if (auto rst = s->ForceClose()) {
      Forget(s->id());
      (void)SendControl(*rst);
    }
  }
}

}  // namespace quillmoor::mux
