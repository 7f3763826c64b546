#pragma once
// Keyed hashing and key derivation over SHA-256: HMAC (RFC 2104), HKDF (RFC 5869)
// and PBKDF2 (RFC 8018). All functions are thread-safe and keep no state.

#include <cstdint>

#include "base/bytes.h"
#include "base/error.h"
#include "crypto/sha256.h"

namespace quillmoor::crypto {

// HMAC-SHA-256 of `data` under `key` (any key length, empty included).
Digest HmacSha256(base::ByteSpan key, base::ByteSpan data);

// HKDF-Extract: PRK = HMAC-SHA-256(salt, ikm). An empty salt means 32 zero bytes.
Digest HkdfExtract(base::ByteSpan salt, base::ByteSpan ikm);

// HKDF-Expand of `prk` with `info`, filling all of `out`. Fails when `out` is
// longer than 255 * 32 bytes or `prk` is shorter than 32 bytes.
base::Status HkdfExpand(base::ByteSpan prk, base::ByteSpan info, base::MutableByteSpan out);

// PBKDF2 with HMAC-SHA-256, filling all of `out`. Blocks for as long as the
// iterations take (about 0.1 s for 120,000 on a current machine).
base::Status Pbkdf2Sha256(base::ByteSpan password, base::ByteSpan salt, uint32_t iterations,
                          base::MutableByteSpan out);

}  // namespace quillmoor::crypto
