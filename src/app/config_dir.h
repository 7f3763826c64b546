#pragma once
// Where the program keeps its own files: the device key, the unattended password,
// the resume state and the address book. Every path here is UTF-8 text.

#include <string>
#include <string_view>
#include <system_error>

#include "base/bytes.h"
#include "base/error.h"
#include "base/files.h"

namespace quillmoor::app {

// Machine mode with ProgramData set: ProgramData/Quillmoor. Otherwise the user's
// configuration folder (roaming application data on Windows, XDG on Linux, the
// temporary folder as a last resort) with "Quillmoor", or "Quillmoor-<profile>"
// when a profile is set.
std::string ConfigDir();

// The path of the file `name` in the folder `dir`.
std::string FileIn(const std::string& dir, std::string_view name);

using base::EnsureDir;

// Writes `data` to `path` with mode 0600 through a temporary sibling and a rename,
// so a reader sees either the old or the new file.
base::Status WriteFileAtomic(const std::string& path, base::ByteSpan data);

// The whole file, or an error; files larger than `limit` are refused.
base::Result<base::Bytes> ReadSmallFile(const std::string& path, size_t limit = 1 << 20);

// Removes the file at `path` if there is one; the error of a failed removal.
std::error_code RemoveFile(const std::string& path);
bool FileExists(const std::string& path);

// The user configuration folder of the platform ("" when unknown).
std::string UserConfigBase();

}  // namespace quillmoor::app
