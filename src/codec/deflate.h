#pragma once
// Raw DEFLATE (no zlib header) at level 1 through libdeflate, with owned state.

#include <cstddef>
#include <memory>

#include "base/bytes.h"
#include "base/error.h"

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace quillmoor::codec {

// The DEFLATE stream of a tile is corrupt or holds more than the tile needs.
extern const base::Error ErrDeflateCorrupt;  // "flate: dados corrompidos"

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
  // Inflates one raw DEFLATE stream from `in` into `out` (at most out.size()
  // bytes; compressed bytes after the end of the stream are ignored). Returns the
  // number of bytes produced. A corrupt stream, or one that would produce more
  // than out.size() bytes, gives ErrDeflateCorrupt.
  base::Result<size_t> Inflate(base::ByteSpan in, base::MutableByteSpan out);

 private:
  struct Free {
    void operator()(libdeflate_decompressor* d) const;
  };
  std::unique_ptr<libdeflate_decompressor, Free> d_;
};

}  // namespace quillmoor::codec
