/*
 * Reads frames through buf_, whose unread bytes lie between begin_ and end_. ReadHeader compacts
 * the buffer and fills it until a whole header is present. ReadPayload and Discard then consume
 * that frame's payload, taking buffered bytes first.
 */
#include "mux/frame_reader.h"

#include <algorithm>
#include <cstring>

namespace quillmoor::mux {

FrameReader::FrameReader(base::Stream& conn, size_t buffer_size)
    : conn_(conn), buf_(std::max<size_t>(buffer_size, kHeaderSize)) {}

base::Status FrameReader::Fill() {
  // Once everything is consumed, both indices return to 0 so that Fill can use the whole buffer.
  if (begin_ == end_) begin_ = end_ = 0;
  auto n = conn_.Read(base::MutableByteSpan(buf_).subspan(end_));
  if (!n) return base::Fail(n.error());
  end_ += *n;
  return {};
}

base::Result<FrameHeader> FrameReader::ReadHeader() {
  // Example with a 16-byte buffer: begin_ 10 and end_ 14 leave only 6 bytes after begin_, so the 4
  // unread bytes move to 0..4 before filling.
  if (buf_.size() - begin_ < kHeaderSize) {  // keep the header contiguous
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ - begin_ < kHeaderSize) {
    auto st = Fill();
    if (!st) {
      // An end of input with part of a header buffered is a truncation; with nothing buffered,
      // ErrEOF passes through as a clean end.
      if (end_ > begin_ && st.error().Is(base::ErrEOF)) return base::Fail(base::ErrUnexpectedEOF);
      return base::Fail(st.error());
    }
  }
  auto h = DecodeHeader(base::ByteSpan(buf_).subspan(begin_, kHeaderSize));
  begin_ += kHeaderSize;
  return h;
}

base::Status FrameReader::ReadPayload(base::MutableByteSpan out) {
  if (out.empty()) return {};  // an empty span may have no storage at all
  // Buffered payload bytes are copied first; whatever remains is read straight into `out`.
  const size_t have = std::min(out.size(), end_ - begin_);
  std::memcpy(out.data(), buf_.data() + begin_, have);
  begin_ += have;
  if (have == out.size()) return {};
  auto st = base::ReadFull(conn_, out.subspan(have));  // large payloads skip the buffer
  if (!st && st.error().Is(base::ErrEOF)) return base::Fail(base::ErrUnexpectedEOF);
  return st;
}

base::Status FrameReader::Discard(uint32_t n) {
  while (n > 0) {
    if (begin_ == end_) {
      if (auto st = Fill(); !st) {
        // Running out of input partway through a payload is always a truncation.
        if (st.error().Is(base::ErrEOF)) return base::Fail(base::ErrUnexpectedEOF);
        return st;
      }
    }
    const size_t take = std::min<size_t>(n, end_ - begin_);
    begin_ += take;
    // `take` is at most `n`, so the cast keeps its value.
    n -= static_cast<uint32_t>(take);
  }
  return {};
}

}  // namespace quillmoor::mux
