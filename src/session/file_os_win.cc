#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "session/file_io.h"
#include "session/file_names.h"

namespace quillmoor::session {

base::Result<FilePtr> OpenFile(const std::filesystem::path& p, const char* mode) {
  std::wstring wmode(mode, mode + std::char_traits<char>::length(mode));
  FilePtr f(_wfopen(p.c_str(), wmode.c_str()));
  if (!f) {
    return base::Fail(FsError(std::error_code(errno, std::generic_category()),
                              "open " + PathText(p)));
  }
  return f;
}

}  // namespace quillmoor::session

namespace quillmoor::session {

std::filesystem::path OsHomeDir() {
  const wchar_t* home = _wgetenv(L"USERPROFILE");
  return home ? std::filesystem::path(home) : std::filesystem::path();
}

}  // namespace quillmoor::session
