#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "session/file_io.h"
#include "session/file_names.h"

namespace quillmoor::session {

base::Result<FilePtr> OpenFile(const std::filesystem::path& p, const char* mode) {
  FilePtr f(std::fopen(p.c_str(), mode));
  if (!f) {
    return base::Fail(FsError(std::error_code(errno, std::generic_category()),
                              "open " + PathText(p)));
  }
  return f;
}

}  // namespace quillmoor::session

namespace quillmoor::session {

std::filesystem::path OsHomeDir() {
  const char* home = std::getenv("HOME");
  return home ? std::filesystem::path(home) : std::filesystem::path();
}

}  // namespace quillmoor::session
