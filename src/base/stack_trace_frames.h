#pragma once
// The platform half of stack_trace.h (stack_trace_posix.cc / stack_trace_win.cc).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillmoor::base {

inline constexpr size_t kMaxStackFrames = 64;

// Fills `frames` with the calling thread's return addresses, innermost first;
// returns how many.
size_t CaptureFrames(std::span<uintptr_t, kMaxStackFrames> frames);

// "module+0xoffset", or "0x<address>" when `module` is empty.
std::string FormatCodeAddress(std::string_view module, uintptr_t base, uintptr_t address);

}  // namespace quillmoor::base
