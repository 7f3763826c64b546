/*
 * Provides SHA-256 HMAC, HKDF and PBKDF2 through libcrypto. HmacSha256 and HkdfExtract return a
 * bare Digest, so a library failure aborts through Fatal. HkdfExpand and Pbkdf2Sha256 check their
 * parameters and return a Status. Both HKDF steps go through RunHkdf, which runs a single mode per
 * call, so extract and expand can be used separately.
 */
#include "crypto/mac.h"

#include <openssl/core_names.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <climits>

#include "crypto/ossl.h"

namespace quillmoor::crypto {
namespace {

// Runs libcrypto's HKDF in one `mode` (extract only or expand only).
base::Status RunHkdf(int mode, base::ByteSpan key, base::ByteSpan salt_or_info,
                     base::MutableByteSpan out) {
  // The HKDF implementation is fetched on every call, and the fetch fails when no loaded provider
  // offers it.
  internal::KdfPtr kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) return base::Fail(internal::LibError("HKDF indisponível"));
  internal::KdfCtxPtr ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return base::Fail(internal::LibError("HKDF"));
  // A mutable array is needed because the utf8 parameter constructor takes a non-const pointer. A
  // length of 0 makes libcrypto take the length from the terminator.
  char digest[] = "SHA256";
  // NonNull gives empty inputs, such as an empty salt or info, a valid address. The const_cast is
  // needed because the parameter constructors take non-const pointers.
  auto* key_ptr = const_cast<unsigned char*>(internal::NonNull(key.data()));
  auto* aux_ptr = const_cast<unsigned char*>(internal::NonNull(salt_or_info.data()));
  // One argument carries either value: extract mode reads it as the salt and expand mode as the
  // info.
  const char* aux_name = mode == EVP_KDF_HKDF_MODE_EXTRACT_ONLY ? OSSL_KDF_PARAM_SALT
                                                                 : OSSL_KDF_PARAM_INFO;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, key_ptr, key.size()),
      OSSL_PARAM_construct_octet_string(aux_name, aux_ptr, salt_or_info.size()),
      OSSL_PARAM_construct_end(),
  };
  // The size of `out` decides how many bytes are derived. HkdfExtract passes its 32-byte `prk`.
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
    return base::Fail(internal::LibError("HKDF"));
  }
  return {};
}

}  // namespace

Digest HmacSha256(base::ByteSpan key, base::ByteSpan data) {
  Digest out;
  unsigned int len = 0;
  // HMAC takes the key length as an int, so larger keys are refused, while the data length is a
  // size_t.
  if (key.size() > INT_MAX ||
      HMAC(EVP_sha256(), internal::NonNull(key.data()), static_cast<int>(key.size()),
           internal::NonNull(data.data()), data.size(), out.data(), &len) == nullptr ||
      len != out.size()) {
    internal::Fatal("HMAC-SHA-256");
  }
  return out;
}

Digest HkdfExtract(base::ByteSpan salt, base::ByteSpan ikm) {
  Digest prk;
  // The input keying material goes in as the HKDF key and the salt as the auxiliary value, which
  // is why the arguments are swapped here.
  if (!RunHkdf(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, ikm, salt, prk)) internal::Fatal("HKDF-Extract");
  return prk;
}

base::Status HkdfExpand(base::ByteSpan prk, base::ByteSpan info, base::MutableByteSpan out) {
  // For example, an `out` of 8161 bytes (one more than 255 * 32) fails, as does a 31-byte `prk`.
  if (prk.size() < kSha256Size || out.size() > 255 * kSha256Size) {
    return base::Fail("crypto: parâmetros de HKDF-Expand inválidos");
  }
  // An empty output succeeds without calling libcrypto at all.
  if (out.empty()) return {};
  return RunHkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, prk, info, out);
}

base::Status Pbkdf2Sha256(base::ByteSpan password, base::ByteSpan salt, uint32_t iterations,
                          base::MutableByteSpan out) {
  // libcrypto takes every length and the iteration count as an int. For example, 2^31 iterations,
  // or zero iterations, are refused.
  if (password.size() > INT_MAX || salt.size() > INT_MAX || out.size() > INT_MAX ||
      iterations == 0 || iterations > INT_MAX) {
    return base::Fail("crypto: parâmetros de PBKDF2 inválidos");
  }
  const auto* pass = reinterpret_cast<const char*>(internal::NonNull(password.data()));
  if (PKCS5_PBKDF2_HMAC(pass, static_cast<int>(password.size()), internal::NonNull(salt.data()),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(out.size()), out.data()) != 1) {
    return base::Fail(internal::LibError("PBKDF2"));
  }
  return {};
}

}  // namespace quillmoor::crypto
