/*
 * Seals and opens length-prefixed AES-256-GCM records for one direction each. The sealer writes
 * the 4-byte length, then encrypts into the bytes that follow, with that header as additional data
 * and a nonce built from its record counter. The opener checks the announced length, splits the
 * body into ciphertext and tag, and authenticates and decrypts under the nonce it expects next.
 * Both counters advance only on success. The first framing or authentication error is latched in
 * failed_, and every later call returns it.
 */
#include "secure/record.h"

#include "secure/errors.h"

namespace quillmoor::secure {

// The nonce's first four bytes stay zero from value-initialisation, and the counter fills the last
// eight. For example, seq 1 gives eleven zero bytes followed by 01.
crypto::Aes256Gcm::Nonce NonceFor(uint64_t seq) {
  crypto::Aes256Gcm::Nonce nonce{};
  base::StoreBE64(nonce.data() + 4, seq);
  return nonce;
}

base::Result<RecordSealer> RecordSealer::Create(const RecordKey& key) {
  auto gcm = crypto::Aes256Gcm::Create(key);
  if (!gcm) return base::Fail(gcm.error());
  return RecordSealer(std::move(*gcm));
}

base::Result<size_t> RecordSealer::Seal(base::ByteSpan plain, base::MutableByteSpan out) {
  // For example, a 100-byte plaintext needs 4 + 100 + 16 = 120 bytes of out.
  const size_t size = kRecordHeaderSize + plain.size() + kRecordTagSize;
  if (plain.size() > kMaxRecordPlaintext || out.size() < size) {
    return base::Fail("secure: registro grande demais para o buffer");
  }
  // The header has to be written before sealing because GCM authenticates it. The cast cannot
  // truncate, since plain is at most 32768 bytes.
  base::StoreBE32(out.data(), static_cast<uint32_t>(plain.size() + kRecordTagSize));
  auto header = out.first(kRecordHeaderSize);
  auto cipher = out.subspan(kRecordHeaderSize, plain.size());
  auto tag = out.subspan(kRecordHeaderSize + plain.size()).first<kRecordTagSize>();
  if (auto st = gcm_.Seal(NonceFor(seq_), header, plain, cipher, tag); !st) {
    return base::Fail(st.error());
  }
  // The counter moves only after a successful seal, so a refused or failed call does not use up a
  // nonce.
  ++seq_;
  return size;
}

base::Result<RecordOpener> RecordOpener::Create(const RecordKey& key) {
  auto gcm = crypto::Aes256Gcm::Create(key);
  if (!gcm) return base::Fail(gcm.error());
  return RecordOpener(std::move(*gcm));
}

base::Result<size_t> RecordOpener::BodyLength(base::ByteSpan header) {
  if (header.size() != kRecordHeaderSize) return base::Fail(ErrFrame);
  const uint32_t len = base::LoadBE32(header.data());
  if (len < kMinRecordBody || len > kMaxRecordBody) return base::Fail(ErrFrame);
  return len;
}

// A latched failure is returned before the header is even looked at. A bad header here latches
// ErrFrame just as Open would.
base::Result<size_t> RecordOpener::CheckHeader(base::ByteSpan header) {
  if (failed_) return base::Fail(*failed_);
  auto len = BodyLength(header);
  if (!len) return base::Fail(Broken(len.error()));
  return len;
}

// Returns its argument so callers can latch and fail in a single expression.
base::Error RecordOpener::Broken(base::Error e) {
  failed_ = e;
  return e;
}

base::Result<base::MutableByteSpan> RecordOpener::Open(base::ByteSpan header,
                                                       base::MutableByteSpan body) {
  return OpenTo(header, body, body);
}

base::Result<base::MutableByteSpan> RecordOpener::OpenTo(base::ByteSpan header,
                                                         base::ByteSpan body,
                                                         base::MutableByteSpan out) {
  if (failed_) return base::Fail(*failed_);
  auto len = BodyLength(header);
  // A header that disagrees with the body's size also latches, since the stream position can no
  // longer be trusted.
  if (!len || *len != body.size()) return base::Fail(Broken(ErrFrame));
  // For example, L = 116 gives 100 bytes of ciphertext followed by the 16-byte tag at body[100,
  // 116).
  const auto cipher = body.first(*len - kRecordTagSize);
  const auto tag = body.subspan(cipher.size()).first<kRecordTagSize>();
  // This error is not latched and seq_ is unchanged, so the same record can be opened again with a
  // larger buffer.
  if (out.size() < cipher.size()) return base::Fail("secure: buffer de saída pequeno demais");
  const auto plain = out.first(cipher.size());
  if (auto st = gcm_.Open(NonceFor(seq_), header, cipher, plain, tag); !st) {
    // Authentication failures become ErrIntegrity and any other GCM error passes through
    // unchanged; either one latches.
    return base::Fail(Broken(st.error().Is(crypto::ErrAuthentication) ? ErrIntegrity : st.error()));
  }
  // Because the expected counter advances only here, a repeated or reordered record is opened
  // under the wrong nonce and fails authentication.
  ++seq_;
  return plain;
}

}  // namespace quillmoor::secure
