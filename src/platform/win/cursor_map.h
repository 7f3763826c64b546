#pragma once
// The process-wide map from the system cursors' handles to the cursor shape codes.

#include <windows.h>

#include "platform/platform.h"

namespace quillmoor::platform::win {

// Loads the twelve system cursors once (the first call, or an explicit early call
// at program start); later calls only read. Thread-safe.
void LoadCursorMap();

// The code of a showing cursor: its entry in the map, kOther when not there.
CursorShape ShapeOfCursor(HCURSOR cursor);

}  // namespace quillmoor::platform::win
