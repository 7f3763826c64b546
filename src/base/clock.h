#pragma once
// Time for deadlines and timers: the monotonic clock throughout.

#include <chrono>

namespace quillmoor::base {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;
using std::chrono::milliseconds;
using std::chrono::seconds;

// "No deadline".
inline constexpr TimePoint kNoDeadline = TimePoint::max();

inline TimePoint Now() { return Clock::now(); }

// now + d, saturating instead of overflowing for very long durations.
inline TimePoint After(Duration d) {
  const TimePoint now = Now();
  return d >= kNoDeadline - now ? kNoDeadline : now + d;
}

// Milliseconds since an arbitrary fixed origin, for engines that take time as input.
inline uint32_t NowMillis32() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<milliseconds>(Now().time_since_epoch()).count());
}

}  // namespace quillmoor::base
