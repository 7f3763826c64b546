#pragma once
// The calling thread's stack as text, one frame a line ("#3 module+0x1a2b" or the
// symbol the platform knows), for crash reports. Best effort: "" when the platform
// gives nothing.

#include <string>

namespace quillmoor::base {

std::string CurrentStackTrace();

}  // namespace quillmoor::base
