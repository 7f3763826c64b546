#include "base/local_time.h"

#include <cerrno>

namespace quillmoor::base {

std::tm LocalCalendarTime(std::time_t t) {
  std::tm out{};
  localtime_s(&out, &t);
  return out;
}

long LocalUTCOffset(std::time_t t) {
  std::tm local{};
  if (localtime_s(&local, &t) != 0) return 0;
  // The local calendar fields read as if they were UTC, minus the instant itself.
  errno = 0;
  const std::time_t as_utc = _mkgmtime(&local);
  if (as_utc == static_cast<std::time_t>(-1) && errno != 0) return 0;
  return static_cast<long>(as_utc - t);
}

}  // namespace quillmoor::base
