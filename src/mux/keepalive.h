#pragma once
// The keep-alive timer of one session end, without I/O: time is passed in.
//
// `interval` after the start, and `interval` after each answered ping, Poll asks
// for a ping with the next identifier (0, 1, 2, ...); a ping unanswered for
// `timeout` makes Poll report kTimedOut. Not thread-safe.

#include <cstdint>

#include "base/clock.h"

namespace quillmoor::mux {

class Keepalive {
 public:
  enum class Action { kNone, kSendPing, kTimedOut };
  struct Step {
    Action action = Action::kNone;
    uint32_t ping_id = 0;  // for kSendPing
  };

  Keepalive(base::Duration interval, base::Duration timeout, base::TimePoint start);

  Step Poll(base::TimePoint now);
  // A ping reply arrived; replies to other identifiers are ignored.
  void OnReply(uint32_t ping_id, base::TimePoint now);
  // When Poll has something to do next.
  base::TimePoint NextWake() const;
  bool waiting() const { return waiting_; }

 private:
  base::Duration interval_;
  base::Duration timeout_;
  base::TimePoint next_ping_;
  base::TimePoint reply_deadline_ = base::kNoDeadline;
  uint32_t next_id_ = 0;
  uint32_t outstanding_ = 0;
  bool waiting_ = false;
};

}  // namespace quillmoor::mux
