#pragma once
// X25519 key agreement (RFC 7748). Thread-safe; no state.

#include <array>
#include <cstdint>

#include "base/error.h"

namespace quillmoor::crypto {

inline constexpr size_t kX25519Size = 32;
using X25519Key = std::array<uint8_t, kX25519Size>;

struct X25519KeyPair {
  X25519Key private_key;
  X25519Key public_key;
};

// The shared secret of a low-order (or otherwise degenerate) peer point would be
// all zeros; X25519Shared refuses it with this error.
extern const base::Error ErrX25519LowOrder;

// A fresh key pair from the secure random source.
base::Result<X25519KeyPair> X25519Generate();

// The public key belonging to `private_key` (clamped as RFC 7748 says).
base::Result<X25519Key> X25519PublicFrom(const X25519Key& private_key);

// The 32-byte shared secret of our `private_key` and the peer's public key.
// Fails with ErrX25519LowOrder when the result would be all zeros.
base::Result<X25519Key> X25519Shared(const X25519Key& private_key, const X25519Key& peer_public);

}  // namespace quillmoor::crypto
