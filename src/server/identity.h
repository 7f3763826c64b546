#pragma once
// The server's Ed25519 identity on disk: one line holding the Base64 text of the
// 32-byte seed. Clients are configured with the Base64 text of the public half.

#include <string>

#include "base/error.h"
#include "crypto/ed25519.h"

namespace quillmoor::server {

// Creates a fresh identity at `path` (mode 0600; an existing file is not
// overwritten) and returns it.
base::Result<crypto::Ed25519PrivateKey> CreateIdentityFile(const std::string& path);

// Reads the identity at `path`. Fails with a readable error when the file is
// missing, unreadable, readable by others, or not a Base64 seed.
base::Result<crypto::Ed25519PrivateKey> LoadIdentityFile(const std::string& path);

// The 44-character Base64 text of the public key, as clients take it.
std::string PublicKeyText(const crypto::Ed25519PrivateKey& key);

}  // namespace quillmoor::server
