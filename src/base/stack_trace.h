#pragma once
// Stack traces for crash reports: one frame a line, innermost first, each line
// "module+0x1a2b\n" (the file name of the module holding the code address and the
// offset into it), as the crash log and the window toolkit's fault reports write
// them. Best effort: "" when the platform gives nothing.

#include <cstdint>
#include <string>

namespace quillmoor::base {

std::string CurrentStackTrace();

// "module+0x1a2b" for a code address; "0x…" (the bare address) when no module
// holds it.
std::string CodeAddressText(uintptr_t address);

}  // namespace quillmoor::base
