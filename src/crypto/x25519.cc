/*
 * Implements X25519 with raw 32-byte keys through libcrypto's EVP_PKEY interface. X25519Generate
 * fills a private key with random bytes and gets its public key from X25519PublicFrom.
 * X25519Shared builds our key and the peer's, derives the secret and refuses a failed or all-zero
 * result with ErrX25519LowOrder. Each call creates and frees its own libcrypto objects.
 */
#include "crypto/x25519.h"

#include "crypto/ossl.h"
#include "crypto/random.h"

namespace quillmoor::crypto {

const base::Error ErrX25519LowOrder =
    base::Error::Fixed("crypto: chave pública X25519 do par inválida");

namespace {

internal::PkeyPtr PrivateKey(const X25519Key& k) {
  return internal::PkeyPtr(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, k.data(), k.size()));
}

// The bytes are ORed together with no early exit, so the loop always visits all 32 bytes, whatever
// they contain.
bool AllZero(const X25519Key& k) {
  uint8_t acc = 0;
  for (uint8_t b : k) acc |= b;
  return acc == 0;
}

}  // namespace

base::Result<X25519KeyPair> X25519Generate() {
  X25519KeyPair pair;
  if (auto st = RandomBytes(pair.private_key); !st) return base::Fail(st.error());
  // If deriving the public key fails, the error is passed on and the half-filled pair is not
  // returned.
  auto pub = X25519PublicFrom(pair.private_key);
  if (!pub) return base::Fail(pub.error());
  pair.public_key = *pub;
  return pair;
}

base::Result<X25519Key> X25519PublicFrom(const X25519Key& private_key) {
  internal::PkeyPtr key = PrivateKey(private_key);
  X25519Key pub;
  size_t len = pub.size();
  // `len` goes in as the buffer's capacity and comes back as the number of bytes written, which
  // must be 32.
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &len) != 1 ||
      len != pub.size()) {
    return base::Fail(internal::LibError("X25519"));
  }
  return pub;
}

base::Result<X25519Key> X25519Shared(const X25519Key& private_key, const X25519Key& peer_public) {
  internal::PkeyPtr key = PrivateKey(private_key);
  internal::PkeyPtr peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public.data(),
                                                     peer_public.size()));
  if (!key || !peer) return base::Fail(internal::LibError("X25519"));
  // The context is built from our key, and the peer's key is attached with derive_set_peer before
  // derivation.
  internal::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
    return base::Fail(internal::LibError("X25519"));
  }
  X25519Key shared;
  size_t len = shared.size();
  // libcrypto itself fails the derivation on an all-zero result; the second check
  // keeps that guarantee independent of the library version.
  if (EVP_PKEY_derive(ctx.get(), shared.data(), &len) != 1 || len != shared.size() ||
      AllZero(shared)) {
    // Every derivation failure, not only an all-zero result, is reported as ErrX25519LowOrder once
    // the queued errors are cleared.
    internal::ClearErrors();
    return base::Fail(ErrX25519LowOrder);
  }
  return shared;
}

}  // namespace quillmoor::crypto
