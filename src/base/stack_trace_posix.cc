/*
 * The POSIX half of stack traces. backtrace collects the return addresses, and dladdr finds the
 * module holding each address and its load base, so a frame is named by the module's file name and
 * its offset from that base.
 */
#include <dlfcn.h>
#include <execinfo.h>

#include <string_view>

#include "base/stack_trace.h"
#include "base/stack_trace_frames.h"

namespace quillmoor::base {

size_t CaptureFrames(std::span<uintptr_t, kMaxStackFrames> frames) {
  void* raw[kMaxStackFrames];
  const int n = ::backtrace(raw, static_cast<int>(kMaxStackFrames));
  for (int i = 0; i < n; ++i) frames[i] = reinterpret_cast<uintptr_t>(raw[i]);
  // backtrace never returns more than the size it was given; a negative count is treated as none.
  return n > 0 ? static_cast<size_t>(n) : 0;
}

std::string CodeAddressText(uintptr_t address) {
  Dl_info info{};
  // dladdr returns 0 when no loaded module holds the address, and the bare address is printed
  // instead.
  if (::dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fname == nullptr) {
    return FormatCodeAddress({}, 0, address);
  }
  std::string_view name = info.dli_fname;
  // Keeps only the file name after the last '/'.
  if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return FormatCodeAddress(name, reinterpret_cast<uintptr_t>(info.dli_fbase), address);
}

}  // namespace quillmoor::base
