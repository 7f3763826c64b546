#pragma once
// Names and paths of the file service: sanitising received names, choosing free
// names, cleaning host paths, reading the last element of a host path, and the
// check of names found inside tar archives. Pure functions except UniquePath,
// which looks at the file system. Thread-safe.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/utf8_path.h"  // paths in the peer's wire form (UTF-8)

namespace quillmoor::session {

// An archive entry whose name climbs out of the destination, is absolute or names
// a drive or network share.
extern const base::Error ErrBadArchivePath;  // "caminho inválido no pacote"
// A path or name from the peer that cannot name a file (it holds a NUL byte).
extern const base::Error ErrBadPath;         // "caminho inválido"

// The last element of `name` (slashes and backslashes both separate), with
// control characters and < > : " / \ | ? * replaced by '_' and trailing dots and
// spaces removed; "", "." and ".." become "arquivo".
std::string SafeName(std::string_view name);

// folder/name when nothing exists there (links are not followed); otherwise
// "stem (n)ext" for the first n = 1, 2, ... that is free (at most 100000 tries;
// after that the last candidate is returned).
std::filesystem::path UniquePath(const std::filesystem::path& folder, const std::string& name);

// The last element of a host path: trailing slashes and backslashes removed, then
// the text after the last one (the whole text when there is none).
std::string RemoteBase(std::string_view path);

// True when `name` starts with a drive ("C:") or a network volume ("\\server\share",
// "//server/share"), as Windows reads paths. Used on every platform so that
// archives made for either are checked alike.
bool HasVolumeName(std::string_view name);

// The elements of a tar entry name, checked and cleaned: one leading '/' dropped,
// '/' and '\' both separate, "." and empty elements dropped, ".." resolved.
// ErrBadArchivePath when the result is empty, climbs out (".."), is absolute
// or carries a drive or volume name.
base::Result<std::vector<std::string>> ArchiveNameElements(std::string_view name);

// A host path from the peer, lexically cleaned with redundant separators and
// trailing separators removed (roots keep theirs). ErrBadPath when it holds NUL.
base::Result<std::filesystem::path> CleanHostPath(std::string_view path);

}  // namespace quillmoor::session
