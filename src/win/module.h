#pragma once
// The program's module handle: the instance of every class and window the
// toolkit makes, and the module of the keyboard hook.

#include "win/win32.h"

namespace quillmoor::win {

HINSTANCE Module();

}  // namespace quillmoor::win
