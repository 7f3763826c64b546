/*
 * Turns a shell drop handle into UTF-8 paths. It asks for the file count with index 0xFFFFFFFF,
 * sizes each buffer from a null-buffer query, then frees the handle with DragFinish.
 */
#include "base/win/wide.h"
#include "win/open_files.h"

namespace quillmoor::win {

std::vector<std::string> DroppedFiles(HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
    paths.push_back(base::win::Narrow(path));
  }
  DragFinish(drop);
  return paths;
}

}  // namespace quillmoor::win
