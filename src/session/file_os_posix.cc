/*
 * POSIX versions of the file hooks: fopen with errno-based errors, the HOME folder, an identity
 * SysPath and directory listing.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "session/file_io.h"
#include "session/file_names.h"

namespace quillmoor::session {

base::Result<FilePtr> OpenFile(const std::filesystem::path& p, const char* mode) {
  // errno is read right after the failed fopen, so FsError carries its cause.
  FilePtr f(std::fopen(p.c_str(), mode));
  if (!f) {
    return base::Fail(
        FsError(std::error_code(errno, std::generic_category()), "open " + base::Utf8OfPath(p)));
  }
  return f;
}

std::filesystem::path OsHomeDir() {
  const char* home = std::getenv("HOME");
  // An unset HOME gives an empty path, which makes HomeFolder use "/".
  return home ? std::filesystem::path(home) : std::filesystem::path();
}

std::filesystem::path SysPath(const std::filesystem::path& p) { return p; }

base::Result<std::vector<std::filesystem::path>> ListNames(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  // The error_code increment ends the loop at the first error, and the names gathered so far are
  // dropped at the return below.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    out.push_back(it->path().filename());
  }
  if (ec) return base::Fail(FsError(ec, "open " + base::Utf8OfPath(dir)));
  return out;
}

}  // namespace quillmoor::session
