#include "base/local_time.h"

namespace quillmoor::base {

std::tm LocalCalendarTime(std::time_t t) {
  std::tm out{};
  localtime_s(&out, &t);
  return out;
}

}  // namespace quillmoor::base
