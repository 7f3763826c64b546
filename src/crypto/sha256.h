#pragma once
// SHA-256 (FIPS 180-4): one-shot and incremental.

#include <array>
#include <cstdint>

#include "base/bytes.h"
#include <openssl/types.h>

namespace quillmoor::crypto {

inline constexpr size_t kSha256Size = 32;
using Digest = std::array<uint8_t, kSha256Size>;

Digest Sha256(base::ByteSpan data);

// Incremental hashing, e.g. of a large file while it streams. Not thread-safe;
// one object per stream. Movable. Internal libcrypto failures abort (they can only
// come from an exhausted heap).
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(Sha256Hasher&&) noexcept;
  Sha256Hasher& operator=(Sha256Hasher&&) noexcept;

  void Update(base::ByteSpan data);
  // The digest of everything passed to Update since construction or the last
  // Final; the hasher then starts over, empty.
  Digest Final();

 private:
  EVP_MD_CTX* ctx_;
};

}  // namespace quillmoor::crypto
