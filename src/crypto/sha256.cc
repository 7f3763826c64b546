/*
 * Computes SHA-256, either one-shot through EVP_Digest or incrementally through Sha256Hasher. The
 * hasher's constructor sets up a context that Update feeds. Final reads the digest and then
 * re-initialises the context, so the same object can hash another stream. Every library failure
 * aborts through Fatal instead of being returned, and a move leaves the source with a null
 * context.
 */
#include "crypto/sha256.h"

#include <utility>

#include "crypto/ossl.h"

namespace quillmoor::crypto {

Digest Sha256(base::ByteSpan data) {
  Digest out;
  unsigned int len = 0;
  if (EVP_Digest(internal::NonNull(data.data()), data.size(), out.data(), &len, EVP_sha256(),
                 nullptr) != 1 ||
      len != out.size()) {
    internal::Fatal("SHA-256");
  }
  return out;
}

Sha256Hasher::Sha256Hasher() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
    internal::Fatal("SHA-256 init");
  }
}

Sha256Hasher::~Sha256Hasher() { EVP_MD_CTX_free(ctx_); }

Sha256Hasher::Sha256Hasher(Sha256Hasher&& o) noexcept : ctx_(std::exchange(o.ctx_, nullptr)) {}

Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&& o) noexcept {
  if (this != &o) {
    EVP_MD_CTX_free(ctx_);
    ctx_ = std::exchange(o.ctx_, nullptr);
  }
  return *this;
}

void Sha256Hasher::Update(base::ByteSpan data) {
  // Empty updates are skipped, so the possibly null pointer of an empty span never reaches
  // libcrypto.
  if (data.empty()) return;
  if (EVP_DigestUpdate(ctx_, data.data(), data.size()) != 1) internal::Fatal("SHA-256 update");
}

Digest Sha256Hasher::Final() {
  Digest out;
  unsigned int len = 0;
  // Re-initialising right after the final call is what makes the hasher start over empty.
  if (EVP_DigestFinal_ex(ctx_, out.data(), &len) != 1 ||
      EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
    internal::Fatal("SHA-256 final");
  }
  return out;
}

}  // namespace quillmoor::crypto
