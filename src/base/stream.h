#pragma once
// Stream: the one byte-stream interface. TCP connections, the KCP datagram
// connection, the secure channel and multiplexer streams all implement it, so any
// layer stacks on any other.
//
// Contract for every implementation:
// - Read returns at least one byte, or an error; ErrEOF when the peer ended the
//   stream cleanly. (A layer whose records may be empty may return 0 bytes.)
//   An empty `p` returns 0 at once.
// - Write writes all of `p` or fails; on success it returns p.size().
// - One reader and one writer may run at the same time on different threads.
// - Deadlines are absolute (kNoDeadline clears them). A blocked call whose deadline
//   passes fails with ErrTimeout; the stream stays usable and a new deadline may be set.
// - Close may be called from any thread, more than once; it wakes blocked calls,
//   which then fail (ErrClosed, or the carrier's error).

#include <cstddef>
#include <string>

#include "base/bytes.h"
#include "base/clock.h"
#include "base/error.h"

namespace quillmoor::base {

class Stream {
 public:
  virtual ~Stream() = default;

  virtual Result<size_t> Read(MutableByteSpan p) = 0;
  virtual Result<size_t> Write(ByteSpan p) = 0;
  virtual void Close() = 0;

  virtual void SetReadDeadline(TimePoint t) = 0;
  virtual void SetWriteDeadline(TimePoint t) = 0;
  void SetDeadline(TimePoint t) {
    SetReadDeadline(t);
    SetWriteDeadline(t);
  }

  // The peer's address as text ("1.2.3.4:5678"), or "" when the carrier has none.
  virtual std::string RemoteAddr() const = 0;
};

// Reads exactly p.size() bytes. A stream that ends before the first byte gives
// ErrEOF; one that ends after some bytes gives ErrUnexpectedEOF.
Status ReadFull(Stream& s, MutableByteSpan p);

// Writes all of p (Write already promises that; kept for symmetry at call sites).
inline Status WriteAll(Stream& s, ByteSpan p) {
  auto r = s.Write(p);
  if (!r) return Fail(r.error());
  return {};
}

}  // namespace quillmoor::base
