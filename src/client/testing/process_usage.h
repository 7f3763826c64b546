#pragma once
// Test helper: what this process holds open, for tests that check that failed
// work leaves no socket, handle or thread behind.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillmoor::client::testing {

struct ProcessUsage {
  size_t handles = 0;  // open descriptors (POSIX); file handles, sockets included (Windows)
  size_t threads = 0;
  std::string detail;  // what the handles are, where the system says so
  std::string error;   // why the process could not be measured ("" when it was)
};

// Measures this process. Sockets whose local port is `ignore_port` (a server
// running in this process) are not counted.
ProcessUsage MeasureProcessUsage(uint16_t ignore_port);

}  // namespace quillmoor::client::testing
