/*
 * Implements AES-256-GCM on one libcrypto cipher context that Create keys once and the object
 * owns. Every Seal or Open calls Start first, which sets a new nonce and direction and feeds the
 * AAD, then processes the data and finishes with the tag. Seal finalises and then reads the tag
 * out. Open sets the expected tag before finalising, because the final step performs the check.
 * Moves hand the context over and leave the source with a null pointer.
 */
#include "crypto/gcm.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "crypto/ossl.h"

namespace quillmoor::crypto {

// Open returns this only when the final tag check fails.
const base::Error ErrAuthentication = base::Error::Fixed("crypto: autenticação AES-GCM falhou");

base::Result<Aes256Gcm> Aes256Gcm::Create(const Key& key) {
  // The key schedule is set up with no IV. Start supplies the nonce later, at libcrypto's default
  // GCM IV length of 12 bytes, which matches kNonceSize.
  internal::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx ||
      EVP_CipherInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.data(), nullptr, 1, nullptr) != 1) {
    return base::Fail(internal::LibError("AES-256-GCM"));
  }
  // release() hands the context to the object, whose destructor frees it.
  return Aes256Gcm(ctx.release());
}

Aes256Gcm::~Aes256Gcm() { EVP_CIPHER_CTX_free(ctx_); }

Aes256Gcm::Aes256Gcm(Aes256Gcm&& o) noexcept : ctx_(std::exchange(o.ctx_, nullptr)) {}

Aes256Gcm& Aes256Gcm::operator=(Aes256Gcm&& o) noexcept {
  // The self-move guard stops the object from freeing the context it is about to keep.
  if (this != &o) {
    EVP_CIPHER_CTX_free(ctx_);
    ctx_ = std::exchange(o.ctx_, nullptr);
  }
  return *this;
}

// Sets the nonce and direction (the key schedule stays) and feeds the AAD.
base::Status Aes256Gcm::Start(const Nonce& nonce, int encrypt, base::ByteSpan aad) {
  // libcrypto takes the AAD length as an int, hence the INT_MAX check. The AAD goes through an
  // update call with a null output pointer.
  int len = 0;
  if (aad.size() > INT_MAX ||
      EVP_CipherInit_ex2(ctx_, nullptr, nullptr, nonce.data(), encrypt, nullptr) != 1 ||
      (!aad.empty() &&
       EVP_CipherUpdate(ctx_, nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)) {
    return base::Fail(internal::LibError("AES-256-GCM"));
  }
  return {};
}

base::Status Aes256Gcm::Seal(const Nonce& nonce, base::ByteSpan aad, base::ByteSpan in,
                             base::MutableByteSpan out, Tag tag) {
  // GCM is a stream mode, so the ciphertext is exactly as long as the plaintext, and unequal spans
  // are refused.
  if (in.size() != out.size()) return base::Fail("crypto: tamanhos de AES-GCM diferentes");
  if (in.size() > INT_MAX) return base::Fail("crypto: bloco AES-GCM grande demais");
  if (auto st = Start(nonce, 1, aad); !st) return st;
  int len = 0;
  // GCM's final call writes no data, so `out.data() + out.size()` only has to be a valid end
  // pointer.
  if ((!in.empty() && EVP_CipherUpdate(ctx_, out.data(), &len, in.data(),
                                       static_cast<int>(in.size())) != 1) ||
      EVP_CipherFinal_ex(ctx_, out.data() + out.size(), &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1) {
    return base::Fail(internal::LibError("AES-256-GCM"));
  }
  return {};
}

base::Status Aes256Gcm::Open(const Nonce& nonce, base::ByteSpan aad, base::ByteSpan in,
                             base::MutableByteSpan out, ConstTag tag) {
  if (in.size() != out.size()) return base::Fail("crypto: tamanhos de AES-GCM diferentes");
  if (in.size() > INT_MAX) return base::Fail("crypto: bloco AES-GCM grande demais");
  if (auto st = Start(nonce, 0, aad); !st) return st;
  int len = 0;
  if ((!in.empty() && EVP_CipherUpdate(ctx_, out.data(), &len, in.data(),
                                       static_cast<int>(in.size())) != 1) ||
      EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, kTagSize,
                          const_cast<uint8_t*>(tag.data())) != 1) {
    return base::Fail(internal::LibError("AES-256-GCM"));
  }
  // The update step has already written plaintext into `out`. On a failed check it is zeroed and
  // the queued errors are dropped.
  if (EVP_CipherFinal_ex(ctx_, out.data() + out.size(), &len) != 1) {
    internal::ClearErrors();
    std::fill(out.begin(), out.end(), uint8_t{0});
    return base::Fail(ErrAuthentication);
  }
  return {};
}

}  // namespace quillmoor::crypto
