#pragma once
// The file-open dialog and files dropped on a window. UI thread only.

#include <string>
#include <string_view>
#include <vector>

#include "win/win32.h"

namespace quillmoor::win {

// Lets the user choose one or more existing files (GetOpenFileNameW, filter
// "Todos os arquivos"). Modal. Returns their full paths; an empty list on cancel,
// on failure and when the selection does not fit the 65,536-character buffer.
std::vector<std::string> OpenFiles(HWND owner, std::string_view title);

// The paths of a WM_DROPFILES drop; releases the drop (DragFinish).
std::vector<std::string> DroppedFiles(HDROP drop);

}  // namespace quillmoor::win
