#pragma once
// BufReader: a read buffer over a Stream, which is itself a Stream.
//
// Reads are served from the buffer first, so a caller that reads one line (a
// request) and then raw bytes (the data that follows it) from the same BufReader
// loses nothing that arrived together. Writes, Close, deadlines and RemoteAddr go
// straight to the underlying stream.
//
// Ownership: does not own the underlying stream, which must outlive it.
// Threads: one reading thread at a time (Read, ReadLine); Write, Close and the
// deadline setters may be called from other threads as the underlying stream allows.

#include <cstddef>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/stream.h"

namespace quillmoor::proto {

// A line longer than the bound given to ReadLine.
extern const base::Error ErrLineTooLong;  // "linha grande demais"

class BufReader final : public base::Stream {
 public:
  static constexpr size_t kDefaultSize = 65536;

  explicit BufReader(base::Stream& s, size_t size = kDefaultSize);

  size_t Capacity() const { return cap_; }
  // Bytes received and not yet handed out (buffer plus a pending partial line).
  size_t Buffered() const { return pending_.size() + (end_ - begin_); }
  base::Stream& Underlying() { return s_; }

  // Bytes up to and including the next '\n', blocking until it arrives.
  // - A line longer than `max_len` bytes ('\n' included) gives ErrLineTooLong; the
  //   bytes read so far are dropped and the stream's framing is lost.
  // - A read error is returned as it comes, except that an end of stream after part
  //   of a line gives ErrUnexpectedEOF. The partial line stays in the reader, so a
  //   call retried after ErrTimeout continues where it stopped.
  base::Result<std::string> ReadLine(size_t max_len);

  base::Result<size_t> Read(base::MutableByteSpan p) override;
  base::Result<size_t> Write(base::ByteSpan p) override { return s_.Write(p); }
  void Close() override { s_.Close(); }
  void SetReadDeadline(base::TimePoint t) override { s_.SetReadDeadline(t); }
  void SetWriteDeadline(base::TimePoint t) override { s_.SetWriteDeadline(t); }
  std::string RemoteAddr() const override { return s_.RemoteAddr(); }

 private:
  base::Status Fill();

  base::Stream& s_;
  const size_t cap_;
  std::unique_ptr<uint8_t[]> buf_;
  size_t begin_ = 0;
  size_t end_ = 0;
  // Part of a line taken out of buf_ by a ReadLine that has not finished.
  std::string pending_;
};

}  // namespace quillmoor::proto
