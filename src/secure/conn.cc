/*
 * Implements the record channel. Create makes the sealer and opener from the handshake keys. Write
 * seals each chunk into the preallocated wbuf_ and sends it with one carrier write. Read hands out
 * plaintext left in rfull_, or calls NextRecord, which uses Fill to gather a header into rhead_
 * and a body into rfull_. The read progress counters persist between calls, so a carrier error in
 * the middle of a record loses no bytes. The first carrier write failure is kept in werr_.
 */
#include "secure/conn.h"

#include <algorithm>
#include <cstring>

#include "secure/errors.h"

namespace quillmoor::secure {

base::Result<std::unique_ptr<Conn>> Conn::Create(std::unique_ptr<base::Stream>& raw,
                                                 const Established& est) {
  if (!raw) return base::Fail("secure: conexão ausente");
  auto sealer = RecordSealer::Create(est.send_key);
  if (!sealer) return base::Fail(sealer.error());
  auto opener = RecordOpener::Create(est.recv_key);
  if (!opener) return base::Fail(opener.error());
  // raw is moved only here, after both cipher contexts exist, so every earlier failure leaves the
  // caller's pointer holding the carrier.
  return std::unique_ptr<Conn>(
      new Conn(std::move(raw), est, std::move(*sealer), std::move(*opener)));
}

Conn::Conn(std::unique_ptr<base::Stream> raw, const Established& est, RecordSealer sealer,
           RecordOpener opener)
    : raw_(std::move(raw)),
      binding_(est.binding),
      matched_(est.matched),
      sealer_(std::move(sealer)),
      wbuf_(new uint8_t[kMaxRecordSize]),
      opener_(std::move(opener)),
      rfull_(new uint8_t[kMaxRecordBody + kRecordHeaderSize]) {}

Conn::~Conn() = default;

base::Result<size_t> Conn::Write(base::ByteSpan p) {
  std::lock_guard lock(wmu_);
  if (werr_) return base::Fail(*werr_);
  const base::MutableByteSpan wbuf(wbuf_.get(), kMaxRecordSize);
  for (size_t done = 0; done < p.size();) {
    // Each chunk is at most kMaxRecordPlaintext bytes: 32,769 bytes of input become one chunk of
    // 32,768 and one of 1, each sealed and sent on its own.
    const auto chunk = p.subspan(done, std::min(kMaxRecordPlaintext, p.size() - done));
    auto size = sealer_.Seal(chunk, wbuf);
    if (!size) return base::Fail(size.error());
    if (auto w = raw_->Write(wbuf.first(*size)); !w) {
      // Kept so that every later Write fails with this same error, since a partly sent record has
      // put the peer's record count out of step.
      werr_ = w.error();
      return base::Fail(w.error());
    }
    done += chunk.size();
  }
  return p.size();
}

// Reads into dst[have, ...) until at least `need` bytes are there; takes what
// else has already arrived, up to dst.size(). An end of stream after the record
// has begun is ErrUnexpectedEOF.
base::Status Conn::Fill(base::MutableByteSpan dst, size_t need, size_t& have, bool record_begun) {
  while (have < need) {
    auto r = raw_->Read(dst.subspan(have));
    if (!r) {
      // An end of stream before any header byte is a clean ErrEOF. Once a header byte has arrived,
      // or while a body is being read, it becomes ErrUnexpectedEOF.
      if (r.error().Is(base::ErrEOF) && (record_begun || have > 0)) {
        return base::Fail(base::ErrUnexpectedEOF);
      }
      return base::Fail(r.error());
    }
    have += *r;
  }
  return {};
}

// Receives and opens the next record. Its plaintext goes straight to `p` when it
// fits (the count is returned), else it stays in rfull_ as rbuf (0 returned).
base::Result<size_t> Conn::NextRecord(base::MutableByteSpan p) {
  if (opener_.Failure()) return base::Fail(*opener_.Failure());
  // rhead_have_ may already be nonzero, from bytes left over by the previous body or from an
  // interrupted read. In that case Fill only tops the header up, or returns at once if it is
  // complete.
  if (auto st = Fill(rhead_, kRecordHeaderSize, rhead_have_, false); !st) {
    return base::Fail(st.error());
  }
  // A nonzero rbody_len_ means this header was already checked before the carrier failed mid-body,
  // so a resumed call goes straight to the body.
  if (rbody_len_ == 0) {
    auto len = opener_.CheckHeader(rhead_);
    if (!len) return base::Fail(len.error());
    rbody_len_ = *len;
  }
  // The extra kRecordHeaderSize bytes let one carrier read bring in this body together with the
  // start of the next header.
  const base::MutableByteSpan room(rfull_.get(), rbody_len_ + kRecordHeaderSize);
  if (auto st = Fill(room, rbody_len_, rbody_have_, true); !st) return base::Fail(st.error());
  const auto body = room.first(rbody_len_);
  // The direct path is taken only when p holds the whole plaintext, which is the body minus its
  // tag. For a 116-byte body, p needs at least 116 − kRecordTagSize bytes.
  const bool direct = p.size() >= rbody_len_ - kRecordTagSize;
  auto plain = opener_.OpenTo(rhead_, body, direct ? p : body);
  // Bytes past the body belong to the next record's header.
  rhead_have_ = rbody_have_ - rbody_len_;
  std::memcpy(rhead_.data(), room.data() + rbody_len_, rhead_have_);
  rbody_len_ = rbody_have_ = 0;
  if (!plain) return base::Fail(plain.error());
  if (direct) return plain->size();
  rpos_ = 0;
  rend_ = plain->size();
  return 0;
}

base::Result<size_t> Conn::Read(base::MutableByteSpan p) {
  std::lock_guard lock(rmu_);
  if (p.empty()) return 0;
  if (rpos_ == rend_) {
    auto direct = NextRecord(p);
    // Returns early on an error, on a direct decrypt, or on an empty record; in the last case
    // rpos_ == rend_ and Read returns 0.
    if (!direct || *direct > 0 || rpos_ == rend_) return direct;
  }
  // This is the copy path. With 10 buffered bytes, reads of 3 take 3, 3, 3 and then 1, never
  // crossing into the next record.
  const size_t n = std::min(p.size(), rend_ - rpos_);
  std::memcpy(p.data(), rfull_.get() + rpos_, n);
  rpos_ += n;
  return n;
}

void Conn::Close() { raw_->Close(); }
void Conn::SetReadDeadline(base::TimePoint t) { raw_->SetReadDeadline(t); }
void Conn::SetWriteDeadline(base::TimePoint t) { raw_->SetWriteDeadline(t); }
std::string Conn::RemoteAddr() const { return raw_->RemoteAddr(); }

}  // namespace quillmoor::secure
