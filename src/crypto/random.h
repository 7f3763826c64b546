#pragma once
// The system's secure random source, and constant-time comparison.

#include "base/bytes.h"
#include "base/error.h"

namespace quillmoor::crypto {

// Fills `out` from libcrypto's DRBG (seeded by the operating system). Thread-safe.
base::Status RandomBytes(base::MutableByteSpan out);

// True when a and b have the same length and contents. The time taken depends
// on the length only, never on where the contents differ.
bool ConstantTimeEqual(base::ByteSpan a, base::ByteSpan b);

// Overwrites `secret` with zeros in a way the compiler does not remove.
void Wipe(base::MutableByteSpan secret);

}  // namespace quillmoor::crypto
