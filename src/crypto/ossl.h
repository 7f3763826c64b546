#pragma once
// Internal to crypto: owning pointers for libcrypto objects and error helpers.
// Not part of the library's interface; included only by crypto/*.cc.

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>
#include <string_view>

#include "base/error.h"

namespace quillmoor::crypto::internal {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
struct KdfFree {
  void operator()(EVP_KDF* p) const { EVP_KDF_free(p); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};

using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using KdfPtr = std::unique_ptr<EVP_KDF, KdfFree>;
using KdfCtxPtr = std::unique_ptr<EVP_KDF_CTX, KdfCtxFree>;

// "crypto: <what> (<libcrypto's reason>)"; clears libcrypto's error queue.
base::Error LibError(std::string_view what);

// Empties libcrypto's error queue (after an expected failure).
void ClearErrors();

// For failures that only a broken libcrypto or an exhausted heap can cause:
// prints the reason and aborts.
[[noreturn]] void Fatal(std::string_view what);

// A valid pointer for zero-length inputs: some libcrypto calls reject nullptr
// even when the length is 0.
const unsigned char* NonNull(const unsigned char* p);

}  // namespace quillmoor::crypto::internal
