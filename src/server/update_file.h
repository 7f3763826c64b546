#pragma once
// The update offered to clients: a Windows executable given at start-up, with its
// size and lower-case hex SHA-256 computed once.
//
// The bytes are copied while they are hashed into an in-memory file private to
// this process, and downloads are served from that copy: replacing or deleting
// the operator's file while the server runs changes nothing until the next start,
// so every download matches the hash the clients were offered.

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"

namespace quillmoor::server {

struct UpdateSnapshot;  // the private copy; closed with the last UpdateFile holding it

struct UpdateFile {
  std::string path;    // where the offered bytes are read from: the private copy
  std::string source;  // the file given at start-up
  std::string hash;    // lower-case hex SHA-256
  int64_t size = 0;
  std::shared_ptr<const UpdateSnapshot> snapshot;
};

// Hashes the file at `source` and copies it. Fails on a missing, unreadable or
// empty file, or when no private copy can be made.
base::Result<UpdateFile> LoadUpdateFile(const std::string& source);

}  // namespace quillmoor::server
