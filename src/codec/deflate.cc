#include "codec/deflate.h"

#include <libdeflate.h>

#include <new>

#include "codec/inflate_prefix.h"

namespace quillmoor::codec {

const base::Error ErrDeflateCorrupt = base::Error::Fixed("flate: dados corrompidos");

void Deflater::Free::operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
void Inflater::Free::operator()(libdeflate_decompressor* d) const {
  libdeflate_free_decompressor(d);
}

Deflater::Deflater() : c_(libdeflate_alloc_compressor(1)) {
  if (!c_) throw std::bad_alloc();
}

base::ByteSpan Deflater::Compress(base::ByteSpan in, base::Bytes& out) {
  const size_t bound = libdeflate_deflate_compress_bound(c_.get(), in.size());
  if (out.size() < bound) out.resize(bound);
  // With a buffer of the full bound the compressor cannot run out of room.
  const size_t n = libdeflate_deflate_compress(c_.get(), in.data(), in.size(), out.data(), bound);
  return base::ByteSpan(out.data(), n);
}

Inflater::Inflater() : d_(libdeflate_alloc_decompressor()) {
  if (!d_) throw std::bad_alloc();
}

// libdeflate takes whole streams that fit the output, which is what tiles hold.
// Any other stream (longer than the output, or broken somewhere) is decoded
// again by the prefix decoder, which tells how much of its beginning is sound.
Inflated Inflater::Inflate(base::ByteSpan in, base::MutableByteSpan out) {
  size_t produced = 0;
  const libdeflate_result r = libdeflate_deflate_decompress(d_.get(), in.data(), in.size(),
                                                            out.data(), out.size(), &produced);
  if (r == LIBDEFLATE_SUCCESS) return {.size = produced};
  return InflatePrefix(in, out);
}

}  // namespace quillmoor::codec
