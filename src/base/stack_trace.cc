/*
 * Turns the calling thread's stack into text. CaptureFrames collects up to kMaxStackFrames return
 * addresses, and CodeAddressText, defined per platform, names each one on its own line.
 * FormatCodeAddress is the shared formatting that both platform versions call.
 */
#include <cinttypes>
#include <cstdio>

#include "base/stack_trace.h"
#include "base/stack_trace_frames.h"

namespace quillmoor::base {

// 48 bytes hold "+0x" and 16 hex digits with room to spare. A module loaded at 0x400000 with
// address 0x401a2b gives "libx.so+0x1a2b".
std::string FormatCodeAddress(std::string_view module, uintptr_t base, uintptr_t address) {
  char buf[48];
  if (module.empty()) {
    std::snprintf(buf, sizeof buf, "0x%" PRIxPTR, address);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "+0x%" PRIxPTR, address - base);
  return std::string(module) + buf;
}

std::string CurrentStackTrace() {
  uintptr_t frames[kMaxStackFrames];
  const size_t n = CaptureFrames(frames);
  std::string out;
  for (size_t i = 0; i < n; ++i) out.append(CodeAddressText(frames[i])).append("\n");
  return out;
}

}  // namespace quillmoor::base
