#include <cstdio>

#include "base/files.h"
#include "base/utf8_path.h"

namespace quillmoor::base {

// Windows has no mode bits: the file takes the access of its folder.
std::FILE* OpenAppendPrivate(const std::string& path) {
  return ::_wfopen(PathFromUtf8(path).c_str(), L"ab");
}

}  // namespace quillmoor::base
