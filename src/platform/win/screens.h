#pragma once
// The monitor list of the virtual desktop.

#include <vector>

#include "platform/platform.h"

namespace quillmoor::platform::win {

// The monitors in enumeration order, indexed from 0. Thread-safe (the enumeration
// is serialised process-wide).
std::vector<Screen> ListScreens();

}  // namespace quillmoor::platform::win
