#pragma once
// The local time zone: calendar fields of a time (localtime_r / localtime_s) and
// the zone's offset from UTC at a time.

#include <ctime>

namespace quillmoor::base {

std::tm LocalCalendarTime(std::time_t t);

// Seconds east of UTC of the local zone at `t` (daylight saving included); 0 when
// the system cannot convert `t`.
long LocalUTCOffset(std::time_t t);

}  // namespace quillmoor::base
