#pragma once
// Sets the TZ variable (a POSIX zone string such as "QMT+3", hours west of UTC)
// for the scope of the object and restores it after, for tests of local times.

#include <optional>
#include <string>

namespace quillmoor::base::testing {

class ScopedZone {
 public:
  explicit ScopedZone(const char* tz);
  ~ScopedZone();
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace quillmoor::base::testing
