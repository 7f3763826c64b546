#pragma once
// The flat input box: a single-line EDIT control subclassed to draw a 1-pixel
// border in its non-client area (focused: accent colour), filled with the brush
// its parent answers to WM_CTLCOLOREDIT / WM_CTLCOLORSTATIC, and its text line
// centred vertically. UI thread.

#include "win/win32.h"

namespace quillmoor::win {

// Subclasses `edit` and recomputes its frame. Control() calls it for every
// single-line edit it creates.
void MakeInputBox(HWND edit);

}  // namespace quillmoor::win
