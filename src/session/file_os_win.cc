#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/win/handle.h"
#include "session/file_io.h"
#include "session/file_names.h"

namespace quillmoor::session {

namespace {

// Folder paths meet the limit at 248 characters (room for an 8.3 name is kept),
// files at 260; prefixing from a little below covers both and the names joined
// on by the caller.
constexpr size_t kLongPath = 240;

bool IsDriveAbsolute(const std::wstring& s) {
  return s.size() >= 3 && s[1] == L':' && (s[2] == L'\\' || s[2] == L'/') &&
         ((s[0] >= L'A' && s[0] <= L'Z') || (s[0] >= L'a' && s[0] <= L'z'));
}

}  // namespace

std::filesystem::path SysPath(const std::filesystem::path& p) {
  std::wstring s = p.native();
  if (s.size() < kLongPath || !IsDriveAbsolute(s)) return p;
  // The prefix turns off the system's own clean-up of the path, so separators
  // must be backslashes and "." / ".." elements must already be gone.
  std::filesystem::path clean = p.lexically_normal();
  clean.make_preferred();
  return std::filesystem::path(L"\\\\?\\" + clean.native());
}

namespace {

std::error_code FindError(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
      return std::make_error_code(std::errc::permission_denied);
    case ERROR_DIRECTORY:
      return std::make_error_code(std::errc::not_a_directory);
    default:
      return std::error_code(static_cast<int>(err), std::system_category());
  }
}

}  // namespace

base::Result<std::vector<std::filesystem::path>> ListNames(const std::filesystem::path& dir) {
  const std::filesystem::path pattern = SysPath(dir / L"*");
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                              nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    // Only a drive's root can hold nothing at all, not even "." and "..".
    std::error_code ec;
    if (err == ERROR_FILE_NOT_FOUND && std::filesystem::is_directory(SysPath(dir), ec)) return {};
    return base::Fail(FsError(FindError(err), "open " + base::Utf8OfPath(dir)));
  }
  const base::win::UniqueFind closer(h);
  std::vector<std::filesystem::path> out;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") out.emplace_back(name);
  } while (FindNextFileW(h, &found));
  if (DWORD err = GetLastError(); err != ERROR_NO_MORE_FILES) {
    return base::Fail(FsError(FindError(err), "open " + base::Utf8OfPath(dir)));
  }
  return out;
}

base::Result<FilePtr> OpenFile(const std::filesystem::path& p, const char* mode) {
  std::wstring wmode(mode, mode + std::char_traits<char>::length(mode));
  FilePtr f(_wfopen(SysPath(p).c_str(), wmode.c_str()));
  if (!f) {
    return base::Fail(
        FsError(std::error_code(errno, std::generic_category()), "open " + base::Utf8OfPath(p)));
  }
  return f;
}

std::filesystem::path OsHomeDir() {
  const wchar_t* home = _wgetenv(L"USERPROFILE");
  return home ? std::filesystem::path(home) : std::filesystem::path();
}

}  // namespace quillmoor::session
