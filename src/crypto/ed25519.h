#pragma once
// Pure Ed25519 signatures (RFC 8032). Thread-safe; no state.
//
// A private key is 64 bytes: the 32-byte seed followed by the 32-byte public key.

#include <array>
#include <cstdint>

#include "base/bytes.h"
#include "base/error.h"

namespace quillmoor::crypto {

using Ed25519Seed = std::array<uint8_t, 32>;
using Ed25519PublicKey = std::array<uint8_t, 32>;
using Ed25519PrivateKey = std::array<uint8_t, 64>;
using Ed25519Signature = std::array<uint8_t, 64>;

// The private key (seed || public key) for `seed`.
base::Result<Ed25519PrivateKey> Ed25519FromSeed(const Ed25519Seed& seed);

// A fresh private key from the secure random source.
base::Result<Ed25519PrivateKey> Ed25519Generate();

// The public half of a private key (its last 32 bytes).
Ed25519PublicKey Ed25519PublicOf(const Ed25519PrivateKey& private_key);

// Signs `message` with the seed half of `private_key`.
base::Result<Ed25519Signature> Ed25519Sign(const Ed25519PrivateKey& private_key,
                                           base::ByteSpan message);

// True when `signature` is a valid signature of `message` by `public_key`.
bool Ed25519Verify(const Ed25519PublicKey& public_key, base::ByteSpan message,
                   const Ed25519Signature& signature);

}  // namespace quillmoor::crypto
