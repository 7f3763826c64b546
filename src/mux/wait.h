#pragma once
// Condition-variable waits with an absolute deadline where kNoDeadline waits for
// ever (some thread libraries mishandle the largest time point).

#include <condition_variable>
#include <mutex>

#include "base/clock.h"

namespace quillmoor::mux {

// Waits until `pred` holds (true) or `deadline` passes (false).
template <typename Pred>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
               base::TimePoint deadline, Pred pred) {
  if (deadline == base::kNoDeadline) {
    cv.wait(lock, pred);
    return true;
  }
  return cv.wait_until(lock, deadline, pred);
}

}  // namespace quillmoor::mux
