/*
 * Creates the file with mode 0600 through open, wraps the descriptor in a FILE, and closes the
 * descriptor if that fails.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"

namespace quillmoor::base {

std::FILE* OpenAppendPrivate(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "ab");
  if (!f) ::close(fd);
  return f;
}

}  // namespace quillmoor::base
