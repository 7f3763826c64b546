#pragma once
// The calling thread's stack as text, innermost frame first, one frame a line
// ending in "\n": "module+0x1a2b" on Windows, the symbol text of backtrace(3)
// elsewhere. For crash reports; best effort: "" when the platform gives nothing.

#include <string>

namespace quillmoor::base {

std::string CurrentStackTrace();

}  // namespace quillmoor::base
