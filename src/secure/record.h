#pragma once
// Record sealing and opening on caller buffers, without I/O. Conn uses these over
// a blocking stream; the rendezvous server's coroutines use them directly.
//
// Record layout: L (4 bytes, big-endian) = plaintext length + 16, then L bytes of
// AES-256-GCM ciphertext and tag. The nonce is four zero bytes and the record
// number (from 0, per direction) as 64-bit big-endian; the additional data is the
// 4-byte length field.
//
// Threads: a sealer or opener is used by one thread at a time (it holds a GCM
// context and a counter). Neither allocates after Create.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "base/error.h"
#include "crypto/gcm.h"

namespace quillmoor::secure {

inline constexpr size_t kRecordHeaderSize = 4;
inline constexpr size_t kRecordTagSize = 16;
inline constexpr size_t kMaxRecordPlaintext = 32768;
inline constexpr size_t kMinRecordBody = kRecordTagSize;                          // 16
inline constexpr size_t kMaxRecordBody = kMaxRecordPlaintext + kRecordTagSize;    // 32,784
inline constexpr size_t kMaxRecordSize = kRecordHeaderSize + kMaxRecordBody;      // 32,788

using RecordKey = crypto::Aes256Gcm::Key;

// The GCM nonce of record number `seq`.
crypto::Aes256Gcm::Nonce NonceFor(uint64_t seq);

// Seals the records of one direction, numbering them from 0.
class RecordSealer {
 public:
  static base::Result<RecordSealer> Create(const RecordKey& key);

  // Seals `plain` (at most kMaxRecordPlaintext bytes) as the next record into
  // out[0, plain.size() + 20) and returns that size. `plain` may be the very
  // bytes out[4, 4 + plain.size()) (in place) but must not overlap `out`
  // otherwise. Fails when `plain` is too long or `out` too short.
  base::Result<size_t> Seal(base::ByteSpan plain, base::MutableByteSpan out);

  uint64_t Seq() const { return seq_; }

 private:
  explicit RecordSealer(crypto::Aes256Gcm gcm) : gcm_(std::move(gcm)) {}
  crypto::Aes256Gcm gcm_;
  uint64_t seq_ = 0;
};

// Opens the records of one direction, in order, numbering them from 0. After a
// failure the stream is out of step: every later Open fails with the same error.
class RecordOpener {
 public:
  static base::Result<RecordOpener> Create(const RecordKey& key);

  // The body length L announced by a 4-byte header; ErrFrame outside 16..32,784.
  static base::Result<size_t> BodyLength(base::ByteSpan header);

  // BodyLength for the next record; an ErrFrame here is final, as from Open.
  base::Result<size_t> CheckHeader(base::ByteSpan header);

  // The error that broke this direction, if any.
  const std::optional<base::Error>& Failure() const { return failed_; }

  // Opens the next record in place: `header` is its 4-byte length field and
  // `body` its L bytes. Returns the plaintext, the first L - 16 bytes of `body`.
  // ErrFrame when the header is out of range or disagrees with body.size();
  // ErrIntegrity when authentication fails (body is then zeroed).
  base::Result<base::MutableByteSpan> Open(base::ByteSpan header, base::MutableByteSpan body);

  // The same, but the plaintext goes to the front of `out` (at least L - 16
  // bytes; `body` itself, or not overlapping it); returns that part of `out`.
  // On ErrIntegrity it is zeroed.
  base::Result<base::MutableByteSpan> OpenTo(base::ByteSpan header, base::ByteSpan body,
                                             base::MutableByteSpan out);

  uint64_t Seq() const { return seq_; }

 private:
  explicit RecordOpener(crypto::Aes256Gcm gcm) : gcm_(std::move(gcm)) {}
  base::Error Broken(base::Error e);

  crypto::Aes256Gcm gcm_;
  uint64_t seq_ = 0;
  std::optional<base::Error> failed_;
};

}  // namespace quillmoor::secure
