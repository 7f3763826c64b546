/*
 * Counts wrong passwords in a sliding window. RecordFailure first drops failures older than the
 * window, then adds the new one. When the count reaches the limit, it sets the end of the lock-out
 * and starts counting again from zero.
 */
#include "app/lockout.h"

namespace quillmoor::app {

bool Lockout::RecordFailure(base::TimePoint now) {
  while (!fails_.empty() && now - fails_.front() >= policy_.window) fails_.pop_front();
  fails_.push_back(now);
  // With the default limit of 5, a fifth failure within 300 s sets locked_to_ to now plus 120 s.
  if (static_cast<int>(fails_.size()) < policy_.limit) return false;
  locked_to_ = now + policy_.lock_for;
  fails_.clear();
  return true;
}

void Lockout::Reset() {
  fails_.clear();
  locked_to_.reset();
}

}  // namespace quillmoor::app
