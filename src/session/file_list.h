#pragma once
// Folder listings of the host and the host folders the file service falls back
// on (home, staging root for clipboard pastes). Blocks on the file system.
// Thread-safe.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/platform.h"
#include "session/file_proto.h"

namespace quillmoor::session {

// The platform's HomeDir when it gives a non-empty text, else the operating
// system's home folder, else "/". `host` may be null.
std::filesystem::path HomeFolder(const platform::Host* host);

// The staging root of clipboard pastes: HomeFolder-from-the-platform/AppData/
// Local/Temp/Quillmoor-area, or <temp>/Quillmoor-area without a platform home.
std::filesystem::path ClipRoot(const platform::Host* host);

// Removes every entry of ClipRoot last modified more than `max_age` ago, with its
// contents. Errors are ignored.
void CleanClipRoot(const platform::Host* host,
                   std::chrono::hours max_age = std::chrono::hours(24));

// An RFC 3339 UTC text with up to nine fractional digits (trailing zeros dropped).
std::string FormatMTime(std::filesystem::file_time_type t);

// Folders first, then files; within each by the lower-cased names, byte order.
void SortEntries(std::vector<FileEntry>& entries);

// The answer to a "list" request for `path` ("::drives", "" for home, or a
// folder). Errors are returned, not put in the response.
base::Result<FileResp> ListFolder(const std::string& path, const platform::Host* host);

}  // namespace quillmoor::session
