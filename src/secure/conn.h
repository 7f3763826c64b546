#pragma once
// Conn: the established secure channel, a base::Stream of encrypted records over
// a carrying stream it owns.
//
// Threads: one reader and one writer may work at the same time (Read holds the
// read lock, Write the write lock, and they share no state); several writers are
// serialized and the records of one Write never interleave with another's.
// Close, the deadline setters and RemoteAddr forward to the carrier and may be
// called from any thread; Close wakes a blocked Read or Write, which then returns
// the carrier's error.
//
// Read blocks until one record has arrived (or the carrier fails); a record with
// an empty plaintext makes Read return 0. A record is decrypted in place, or
// straight into the caller's buffer when that holds all of it. When the carrier fails inside a record
// (a deadline, say), the bytes already received are kept and the next Read goes
// on from there. A frame or integrity error is final: every later Read fails the
// same way, and the Conn is to be closed. A failed write to the carrier is final
// too, since the peer can no longer follow the record numbers.
//
// Write sends each chunk of at most 32,768 bytes as one record with one write
// call on the carrier. The record buffers are allocated once, at construction.

#include <memory>
#include <mutex>
#include <optional>

#include "base/stream.h"
#include "secure/handshake_core.h"
#include "secure/record.h"

namespace quillmoor::secure {

class Conn final : public base::Stream {
 public:
  // Wraps `raw` with the keys of a finished handshake; on success the Conn owns
  // the carrier and `raw` is left empty. Fails only when libcrypto cannot make the
  // cipher contexts; `raw` is then untouched.
  static base::Result<std::unique_ptr<Conn>> Create(std::unique_ptr<base::Stream>& raw,
                                                    const Established& est);
  ~Conn() override;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  base::Result<size_t> Read(base::MutableByteSpan p) override;
  base::Result<size_t> Write(base::ByteSpan p) override;
  void Close() override;
  void SetReadDeadline(base::TimePoint t) override;
  void SetWriteDeadline(base::TimePoint t) override;
  std::string RemoteAddr() const override;

  // The transcript hash T of the handshake (channel binding).
  const crypto::Digest& Binding() const { return binding_; }
  // Index of the candidate key that matched (always 0 on the initiator).
  int Matched() const { return matched_; }

 private:
  Conn(std::unique_ptr<base::Stream> raw, const Established& est, RecordSealer sealer,
       RecordOpener opener);
  // rmu_ held for these.
  base::Result<size_t> NextRecord(base::MutableByteSpan p);
  base::Status Fill(base::MutableByteSpan dst, size_t need, size_t& have, bool record_begun);

  const std::unique_ptr<base::Stream> raw_;
  const crypto::Digest binding_;
  const int matched_;

  std::mutex wmu_;
  RecordSealer sealer_;
  std::unique_ptr<uint8_t[]> wbuf_;  // kMaxRecordSize bytes
  std::optional<base::Error> werr_;

  std::mutex rmu_;
  RecordOpener opener_;
  std::array<uint8_t, kRecordHeaderSize> rhead_{};
  size_t rhead_have_ = 0;
  size_t rbody_len_ = 0;  // 0 while the header is incomplete
  size_t rbody_have_ = 0;
  // kMaxRecordBody bytes, plus room for the next record's header when it
  // arrives together with this body (saving a read call per record).
  std::unique_ptr<uint8_t[]> rfull_;
  size_t rpos_ = 0;                   // rbuf is rfull_[rpos_, rend_)
  size_t rend_ = 0;
};

}  // namespace quillmoor::secure
