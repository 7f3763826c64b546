/*
 * Swaps TZ for a scope and calls tzset after each change, so the C time functions re-read the
 * zone.
 */
#include "base/testing/scoped_zone.h"

#include <cstdlib>
#include <ctime>

namespace quillmoor::base::testing {
namespace {

void SetZone(const char* tz) {
#ifdef _WIN32
  _putenv_s("TZ", tz ? tz : "");
  _tzset();
#else
  if (tz) {
    setenv("TZ", tz, 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
#endif
}

}  // namespace

ScopedZone::ScopedZone(const char* tz) {
  // An unset TZ leaves saved_ empty, so the destructor unsets it again.
  if (const char* old = std::getenv("TZ")) saved_ = old;
  SetZone(tz);
}

ScopedZone::~ScopedZone() { SetZone(saved_ ? saved_->c_str() : nullptr); }

}  // namespace quillmoor::base::testing
