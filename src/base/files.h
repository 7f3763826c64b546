#pragma once
// Folders and files the program keeps for itself: folders with mode 0700, files
// with mode 0600 (POSIX; on Windows the folder's inherited access applies). Paths
// are UTF-8 text.

#include <cstdio>
#include <string>

#include "base/error.h"

namespace quillmoor::base {

// Creates `dir` and its missing parents with mode 0700.
Status EnsureDir(const std::string& dir);

// Opens `path` for appending in binary mode, creating it with mode 0600 when
// missing; nullptr when it cannot be opened.
std::FILE* OpenAppendPrivate(const std::string& path);

}  // namespace quillmoor::base
