/*
 * Wraps libcrypto's random generator, constant-time comparison and cleansing for byte spans. It
 * deals with empty spans and with lengths beyond int before libcrypto is called.
 */
#include "crypto/random.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <climits>

#include "crypto/ossl.h"

namespace quillmoor::crypto {

base::Status RandomBytes(base::MutableByteSpan out) {
  while (!out.empty()) {
    // RAND_bytes takes an int, so large buffers are filled in chunks. For example, INT_MAX + 10
    // bytes take two calls, one of INT_MAX bytes and one of 10.
    const size_t n = out.size() < INT_MAX ? out.size() : INT_MAX;
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) {
      return base::Fail(internal::LibError("gerador aleatório indisponível"));
    }
    out = out.subspan(n);
  }
  return {};
}

bool ConstantTimeEqual(base::ByteSpan a, base::ByteSpan b) {
  if (a.size() != b.size()) return false;
  // Two empty spans count as equal without calling libcrypto.
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void Wipe(base::MutableByteSpan secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
}

}  // namespace quillmoor::crypto
