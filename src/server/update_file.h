#pragma once
// The update offered to clients: a Windows executable given at start-up, with its
// size and lower-case hex SHA-256 computed once.

#include <cstdint>
#include <string>

#include "base/error.h"

namespace quillmoor::server {

struct UpdateFile {
  std::string path;
  std::string hash;  // lower-case hex SHA-256
  int64_t size = 0;
};

// Hashes the file at `path`. Fails on a missing, unreadable or empty file.
base::Result<UpdateFile> LoadUpdateFile(const std::string& path);

}  // namespace quillmoor::server
