#pragma once
// Reads multiplexer frames from the connection through a small buffer.
//
// Only the session's receiving task uses a FrameReader. It never allocates on
// the peer's word: payloads go into buffers the caller sized after checking the
// length, and Discard skips bytes through the fixed buffer.

#include <cstddef>

#include "base/bytes.h"
#include "base/error.h"
#include "base/stream.h"
#include "mux/frame.h"

namespace quillmoor::mux {

class FrameReader {
 public:
  // `conn` must outlive the reader.
  FrameReader(base::Stream& conn, size_t buffer_size);

  // The next header; the connection's error (ErrEOF at a clean end between
  // frames), ErrInvalidVersion or ErrInvalidMsgType.
  base::Result<FrameHeader> ReadHeader();
  // Exactly out.size() payload bytes.
  base::Status ReadPayload(base::MutableByteSpan out);
  // Skips `n` payload bytes.
  base::Status Discard(uint32_t n);

 private:
  base::Status Fill();

  base::Stream& conn_;
  base::Bytes buf_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace quillmoor::mux
