/*
 * Implements Ed25519 over libcrypto's raw-key EVP_PKEY interface. A 32-byte seed becomes a 64-byte
 * private key: the seed in bytes 0..31 and libcrypto's derived public key in bytes 32..63. Signing
 * rebuilds the EVP_PKEY from the seed half on every call, and verifying builds one from the 32
 * public bytes. Each call creates and frees its own libcrypto objects, so the functions share no
 * state.
 */
#include "crypto/ed25519.h"

#include <algorithm>

#include "crypto/ossl.h"
#include "crypto/random.h"

namespace quillmoor::crypto {
namespace {

// Reads exactly 32 bytes at `seed` and returns a null pointer when libcrypto rejects them; every
// caller checks for that.
internal::PkeyPtr SeedKey(const uint8_t* seed) {
  return internal::PkeyPtr(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32));
}

}  // namespace

base::Result<Ed25519PrivateKey> Ed25519FromSeed(const Ed25519Seed& seed) {
  internal::PkeyPtr key = SeedKey(seed.data());
  Ed25519PrivateKey out;
  size_t len = 32;
  // The public key is written straight into bytes 32..63 of `out`, and `len` must come back as 32
  // or the call fails.
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), out.data() + 32, &len) != 1 || len != 32) {
    return base::Fail(internal::LibError("Ed25519"));
  }
  // The seed fills the first half only after the public half is known to be good.
  std::copy(seed.begin(), seed.end(), out.begin());
  return out;
}

base::Result<Ed25519PrivateKey> Ed25519Generate() {
  Ed25519Seed seed;
  if (auto st = RandomBytes(seed); !st) return base::Fail(st.error());
  auto key = Ed25519FromSeed(seed);
  // The local seed is zeroed once Ed25519FromSeed has copied it, whether that call succeeded or
  // not.
  Wipe(seed);
  return key;
}

Ed25519PublicKey Ed25519PublicOf(const Ed25519PrivateKey& private_key) {
  Ed25519PublicKey pub;
  std::copy(private_key.begin() + 32, private_key.end(), pub.begin());
  return pub;
}

base::Result<Ed25519Signature> Ed25519Sign(const Ed25519PrivateKey& private_key,
                                           base::ByteSpan message) {
  // Only the first 32 bytes (the seed) are read, so the public half of `private_key` plays no part
  // in signing.
  internal::PkeyPtr key = SeedKey(private_key.data());
  internal::MdCtxPtr ctx(EVP_MD_CTX_new());
  Ed25519Signature sig;
  size_t len = sig.size();
  // Ed25519 signs in one shot, so the digest argument of the init call is null and a single
  // EVP_DigestSign covers the whole message.
  if (!key || !ctx ||
      EVP_DigestSignInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key.get(), nullptr) !=
          1 ||
      EVP_DigestSign(ctx.get(), sig.data(), &len, internal::NonNull(message.data()),
                     message.size()) != 1 ||
      len != sig.size()) {
    return base::Fail(internal::LibError("assinatura Ed25519"));
  }
  return sig;
}

bool Ed25519Verify(const Ed25519PublicKey& public_key, base::ByteSpan message,
                   const Ed25519Signature& signature) {
  internal::PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(),
                                                    public_key.size()));
  internal::MdCtxPtr ctx(EVP_MD_CTX_new());
  const bool ok =
      key && ctx &&
      EVP_DigestVerifyInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key.get(), nullptr) ==
          1 &&
      EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                       internal::NonNull(message.data()), message.size()) == 1;
  // A bad signature is an expected result rather than an error to report, so the error queue it
  // leaves is emptied.
  if (!ok) internal::ClearErrors();
  return ok;
}

}  // namespace quillmoor::crypto
