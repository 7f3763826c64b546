#pragma once
// BufWriter: a write buffer over a Stream. Small writes gather in the buffer and
// leave in one Write when it fills or on Flush, so a burst of input events or a
// packet's length and payload cross the multiplexer as one data frame.
//
// Ownership: does not own the stream, which must outlive the writer.
// Threads: one writing thread at a time. Write and Flush block on the stream.
// After a failed write the error sticks: every later call returns it.

#include <cstddef>
#include <optional>

#include "base/bytes.h"
#include "base/error.h"
#include "base/stream.h"

namespace quillmoor::session {

class BufWriter final : public base::Stream {
 public:
  BufWriter(base::Stream& s, size_t size);

  // Buffers `p`; a write larger than the free space flushes first, and one larger
  // than the whole buffer goes straight to the stream.
  base::Result<size_t> Write(base::ByteSpan p) override;
  base::Status Flush();
  size_t Buffered() const { return used_; }

  base::Result<size_t> Read(base::MutableByteSpan p) override { return s_.Read(p); }
  void Close() override { s_.Close(); }
  void SetReadDeadline(base::TimePoint t) override { s_.SetReadDeadline(t); }
  void SetWriteDeadline(base::TimePoint t) override { s_.SetWriteDeadline(t); }
  std::string RemoteAddr() const override { return s_.RemoteAddr(); }

 private:
  base::Stream& s_;
  base::Bytes buf_;
  size_t used_ = 0;
  std::optional<base::Error> err_;
};

}  // namespace quillmoor::session
