/*
 * Converts a time_t to local calendar fields with localtime_r, and reads the zone's offset from
 * UTC, in seconds, from tm_gmtoff.
 */
#include "base/local_time.h"

namespace quillmoor::base {

std::tm LocalCalendarTime(std::time_t t) {
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

long LocalUTCOffset(std::time_t t) {
  std::tm local{};
  // When the conversion fails, the offset is reported as 0.
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

}  // namespace quillmoor::base
