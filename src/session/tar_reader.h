#pragma once
// TarReader: the entries of a tar stream (ustar, PAX 'x'/'g' records, GNU long
// names 'L'/'K', base-256 numbers) read one after the other from a Stream.
//
// Next gives the next entry's header with the PAX path/size/mtime or GNU long name
// applied; the entry's data is then read through Read (ErrEOF at its end). Next
// skips whatever data of the previous entry was left unread.
// Ownership: does not own `src`. Threads: one thread at a time; Close and the
// deadline setters forward to `src`.

#include <cstdint>
#include <optional>

#include "base/error.h"
#include "base/stream.h"
#include "session/tar_format.h"

namespace quillmoor::session {

// The largest PAX or long-name record block accepted.
inline constexpr int64_t kMaxTarMetaSize = 1 << 20;

class TarReader final : public base::Stream {
 public:
  explicit TarReader(base::Stream& src) : src_(src) {}

  // The next entry, or nullopt at the end-of-archive marker. A stream that ends
  // without the marker gives ErrUnexpectedEOF; malformed blocks give ErrBadTar.
  base::Result<std::optional<TarHeader>> Next();

  // Data of the current entry.
  base::Result<size_t> Read(base::MutableByteSpan p) override;
  base::Result<size_t> Write(base::ByteSpan p) override { return src_.Write(p); }
  void Close() override { src_.Close(); }
  void SetReadDeadline(base::TimePoint t) override { src_.SetReadDeadline(t); }
  void SetWriteDeadline(base::TimePoint t) override { src_.SetWriteDeadline(t); }
  std::string RemoteAddr() const override { return src_.RemoteAddr(); }

 private:
  base::Status Discard(int64_t n);
  base::Status ReadBlock(std::string& block);
  base::Result<std::string> ReadMeta(int64_t size);

  base::Stream& src_;
  int64_t remaining_ = 0;  // data bytes of the current entry not yet read
  int64_t padding_ = 0;    // zero bytes after them
};

}  // namespace quillmoor::session
