/*
 * Builds the pieces of the handshake. The transcript T hashes a fixed prefix, the label, a
 * separator and both hellos. Schedule extracts a PRK from the X25519 shared secret concatenated
 * with the PSK, salted with T. It expands this into the two direction keys and the two
 * confirmation MACs over T. A hello is the magic, then the public key at offset 4, then random
 * bytes from offset 36. Intermediate secrets are wiped after use.
 */
#include "secure/handshake_core.h"

#include <algorithm>

#include "crypto/ed25519.h"
#include "crypto/mac.h"
#include "crypto/random.h"
#include "secure/errors.h"

namespace quillmoor::secure {
namespace {

constexpr std::string_view kTranscriptPrefix = "quillmoor-v1|";
constexpr std::string_view kInfoI2R = "quillmoor i2r";
constexpr std::string_view kInfoR2I = "quillmoor r2i";
constexpr std::string_view kInfoConfirmI = "quillmoor confirm i";
constexpr std::string_view kInfoConfirmR = "quillmoor confirm r";

template <size_t N>
std::array<uint8_t, N> ToArray(base::ByteSpan b) {
  std::array<uint8_t, N> out;
  // Copies exactly N bytes, so b must hold at least N. HelloPublicKey passes the kX25519Size bytes
  // that follow the magic.
  std::copy_n(b.begin(), N, out.begin());
  return out;
}

base::Status Expand(const crypto::Digest& prk, std::string_view info, base::MutableByteSpan out) {
  return crypto::HkdfExpand(prk, base::AsBytes(info), out);
}

// HMAC-SHA-256(key = HKDF-Expand(PRK, info), message = T).
base::Status ConfirmFor(const crypto::Digest& prk, std::string_view info, const crypto::Digest& t,
                        Confirmation& out) {
  crypto::Digest key;
  if (auto st = Expand(prk, info, key); !st) return st;
  out = crypto::HmacSha256(key, t);
  crypto::Wipe(key);
  return {};
}

}  // namespace

const base::Error ErrOutOfOrder = base::Error::Fixed("handshake: passo fora de ordem");

crypto::X25519Key HelloPublicKey(const Hello& hello) {
  return ToArray<crypto::kX25519Size>(base::ByteSpan(hello).subspan(4, crypto::kX25519Size));
}

crypto::Digest Transcript(std::string_view label, const Hello& a, const Hello& b) {
  crypto::Sha256Hasher h;
  h.Update(base::AsBytes(kTranscriptPrefix));
  h.Update(base::AsBytes(label));
  // Hellos a and b are hashed in the order given, so both ends must pass them in the same order to
  // get the same T.
  h.Update(base::AsBytes("|"));
  h.Update(a);
  h.Update(b);
  return h.Final();
}

base::Result<KeySchedule> Schedule(const crypto::X25519Key& shared, const crypto::Digest& t,
                                   base::ByteSpan psk) {
  base::Bytes ikm(shared.begin(), shared.end());
  // An empty PSK adds nothing, and the input keying material is then just the shared secret.
  ikm.insert(ikm.end(), psk.begin(), psk.end());
  crypto::Digest prk = crypto::HkdfExtract(t, ikm);
  crypto::Wipe(ikm);
  KeySchedule ks;
  base::Status st = Expand(prk, kInfoI2R, ks.key_i2r);
  // Each step runs only if the previous ones succeeded. prk is wiped on both the success path and
  // the failure path.
  if (st) st = Expand(prk, kInfoR2I, ks.key_r2i);
  if (st) st = ConfirmFor(prk, kInfoConfirmI, t, ks.confirm_i);
  if (st) st = ConfirmFor(prk, kInfoConfirmR, t, ks.confirm_r);
  crypto::Wipe(prk);
  if (!st) return base::Fail(st.error());
  return ks;
}

base::Result<Ephemeral> NewEphemeral() {
  Ephemeral e;
  auto keys = crypto::X25519Generate();
  if (!keys) return base::Fail(keys.error());
  e.keys = *keys;
  std::copy(kHelloMagic.begin(), kHelloMagic.end(), e.hello.begin());
  std::copy(e.keys.public_key.begin(), e.keys.public_key.end(), e.hello.begin() + 4);
  // Fills everything from offset 36 to the end of the hello with random bytes.
  if (auto st = crypto::RandomBytes(base::MutableByteSpan(e.hello).subspan(36)); !st) {
    return base::Fail(st.error());
  }
  return e;
}

base::Status CheckHello(base::ByteSpan hello) {
  // The size is checked first, so first(4) always reads within the span.
  if (hello.size() != kHelloSize || base::AsChars(hello.first(4)) != kHelloMagic) {
    return base::Fail(ErrIncompatible);
  }
  return {};
}

}  // namespace quillmoor::secure
