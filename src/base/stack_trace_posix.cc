#include <execinfo.h>

#include <cstdlib>
#include <memory>

#include "base/stack_trace.h"

namespace quillmoor::base {

std::string CurrentStackTrace() {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  std::unique_ptr<char*, decltype(&std::free)> names(::backtrace_symbols(frames, n), &std::free);
  if (!names) return "";
  std::string out;
  for (int i = 0; i < n; ++i) {
    out.append(names.get()[i]).append("\n");
  }
  return out;
}

}  // namespace quillmoor::base
