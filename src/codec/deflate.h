#pragma once
// Raw DEFLATE (no zlib header) at level 1 through libdeflate, with owned state.

#include <cstddef>
#include <memory>

#include "base/bytes.h"
#include "base/error.h"

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace quillmoor::codec {

// The DEFLATE stream of a tile is corrupt.
extern const base::Error ErrDeflateCorrupt;  // "flate: dados corrompidos"

// What an inflation wrote: `size` bytes at the start of the output, and the fault
// that stopped it before the output was full or the stream ended (ok otherwise).
struct Inflated {
  size_t size = 0;
  base::Status fault;
};

// Level-1 compressor. Reusable for any number of streams; one thread at a time.
class Deflater {
 public:
  Deflater();
  // Compresses `in` as one raw DEFLATE stream into `out` (resized to fit; its
  // capacity is kept for the next call). Returns the compressed bytes, a view of
  // `out`.
  base::ByteSpan Compress(base::ByteSpan in, base::Bytes& out);

 private:
  struct Free {
    void operator()(libdeflate_compressor* c) const;
  };
  std::unique_ptr<libdeflate_compressor, Free> c_;
};

// Decompressor. Reusable; one thread at a time.
class Inflater {
 public:
  Inflater();
  // Inflates the beginning of the raw DEFLATE stream `in` into `out`: stops when
  // `out` is full or the stream ends, so a stream may hold more than `out` takes
  // (what follows is neither decoded nor checked), and compressed bytes after the
  // end of the stream are ignored. Faults: ErrDeflateCorrupt, and
  // base::ErrUnexpectedEOF when `in` ends inside the stream. Never writes past
  // out.size() and allocates nothing.
  Inflated Inflate(base::ByteSpan in, base::MutableByteSpan out);

 private:
  struct Free {
    void operator()(libdeflate_decompressor* d) const;
  };
  std::unique_ptr<libdeflate_decompressor, Free> d_;
};

}  // namespace quillmoor::codec
