#pragma once
// The calendar fields of a time in the local time zone (localtime_r / localtime_s).

#include <ctime>

namespace quillmoor::base {

std::tm LocalCalendarTime(std::time_t t);

}  // namespace quillmoor::base
