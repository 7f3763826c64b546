#pragma once
// Lockout: counts wrong passwords and locks incoming requests after too many.
// The fifth failure within five minutes locks for two minutes. Pure state: the
// caller passes the time and holds whatever lock guards the object.

#include <deque>
#include <optional>

#include "base/clock.h"

namespace quillmoor::app {

struct LockoutPolicy {
  int limit = 5;
  base::Duration window = base::seconds(300);
  base::Duration lock_for = base::seconds(120);
};

class Lockout {
 public:
  explicit Lockout(LockoutPolicy policy = {}) : policy_(policy) {}

  // Records one failure at `now`; true when it started a lock-out.
  bool RecordFailure(base::TimePoint now);
  // True while `now` is before the end of a lock-out.
  bool Locked(base::TimePoint now) const { return locked_to_ && now < *locked_to_; }
  // Forgets failures and ends any lock-out (a new password was made).
  void Reset();

 private:
  LockoutPolicy policy_;
  std::deque<base::TimePoint> fails_;
  std::optional<base::TimePoint> locked_to_;
};

}  // namespace quillmoor::app
