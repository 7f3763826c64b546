#pragma once
// AES-256-GCM (NIST SP 800-38D) with a 12-byte nonce and a 16-byte tag.
//
// One Aes256Gcm holds one key, set once; Seal and Open then work in place on the
// caller's buffers and allocate nothing, so a record layer can run one per
// direction at full speed. Not thread-safe: one object per direction, used by one
// thread at a time (the secure Conn guards each with its read or write lock).

#include <openssl/types.h>

#include <array>
#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/error.h"

namespace quillmoor::crypto {

// The tag did not match: the data, its additional data or the nonce was changed.
extern const base::Error ErrAuthentication;

class Aes256Gcm {
 public:
  static constexpr size_t kKeySize = 32;
  static constexpr size_t kNonceSize = 12;
  static constexpr size_t kTagSize = 16;
  using Key = std::array<uint8_t, kKeySize>;
  using Nonce = std::array<uint8_t, kNonceSize>;
  using Tag = std::span<uint8_t, kTagSize>;
  using ConstTag = std::span<const uint8_t, kTagSize>;

  // A context keyed with `key`; the object keeps no copy of the key bytes.
  static base::Result<Aes256Gcm> Create(const Key& key);

  ~Aes256Gcm();
  Aes256Gcm(Aes256Gcm&&) noexcept;
  Aes256Gcm& operator=(Aes256Gcm&&) noexcept;

  // Encrypts `in` into `out` (same size; the two may be the same buffer, but must
  // not otherwise overlap), authenticating `aad` too, and writes the tag. A nonce
  // must never be used twice with the same key.
  base::Status Seal(const Nonce& nonce, base::ByteSpan aad, base::ByteSpan in,
                    base::MutableByteSpan out, Tag tag);
  // The same, in place.
  base::Status Seal(const Nonce& nonce, base::ByteSpan aad, base::MutableByteSpan data, Tag tag) {
    return Seal(nonce, aad, data, data, tag);
  }

  // Checks `tag` and decrypts `in` into `out` (same size; same buffer or no
  // overlap). On ErrAuthentication `out` is zeroed: no unauthenticated plaintext
  // is left behind.
  base::Status Open(const Nonce& nonce, base::ByteSpan aad, base::ByteSpan in,
                    base::MutableByteSpan out, ConstTag tag);
  // The same, in place.
  base::Status Open(const Nonce& nonce, base::ByteSpan aad, base::MutableByteSpan data,
                    ConstTag tag) {
    return Open(nonce, aad, data, data, tag);
  }

 private:
  explicit Aes256Gcm(EVP_CIPHER_CTX* ctx) : ctx_(ctx) {}
  base::Status Start(const Nonce& nonce, int encrypt, base::ByteSpan aad);

  EVP_CIPHER_CTX* ctx_;
};

}  // namespace quillmoor::crypto
