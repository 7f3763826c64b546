/*
 * Tracks one outstanding ping at a time, using time passed in by the caller.
 */
#include "mux/keepalive.h"

namespace quillmoor::mux {

Keepalive::Keepalive(base::Duration interval, base::Duration timeout, base::TimePoint start)
    : interval_(interval), timeout_(timeout), next_ping_(start + interval) {}

Keepalive::Step Keepalive::Poll(base::TimePoint now) {
  if (waiting_) {
    // Until a reply arrives, every Poll at or after the deadline reports kTimedOut again, with the
    // same identifier.
    if (now >= reply_deadline_) return {Action::kTimedOut, outstanding_};
    return {};
  }
  if (now < next_ping_) return {};
  waiting_ = true;
  outstanding_ = next_id_++;
  reply_deadline_ = now + timeout_;
  return {Action::kSendPing, outstanding_};
}

void Keepalive::OnReply(uint32_t ping_id, base::TimePoint now) {
  if (!waiting_ || ping_id != outstanding_) return;
  waiting_ = false;
  reply_deadline_ = base::kNoDeadline;
  // The next ping is counted from when the reply arrived: a reply at 12 s with a 10 s interval
  // schedules the next ping at 22 s.
  next_ping_ = now + interval_;
}

base::TimePoint Keepalive::NextWake() const { return waiting_ ? reply_deadline_ : next_ping_; }

}  // namespace quillmoor::mux
