#pragma once
// Process-wide modes, set once at start-up by the program's entry.

#include <atomic>

namespace quillmoor::app {

// The process runs as the service, the agent it launches, or a service helper:
// machine-wide configuration folder and machine-scope protection.
inline std::atomic<bool> MachineMode{false};
// The quick-support variant: no program hash announced, update offers ignored.
inline std::atomic<bool> QuickMode{false};

}  // namespace quillmoor::app
