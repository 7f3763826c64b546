#pragma once
// Decoding of one tile of a frame packet into the picture. One decoder worker's
// state: a DEFLATE reader, a JPEG reader and an inflate buffer, each made on
// first use and reused afterwards.

#include <memory>

#include "base/bytes.h"
#include "base/error.h"
#include "codec/deflate.h"
#include "codec/jpeg.h"
#include "codec/packet.h"

namespace quillmoor::codec {

// Checks what can be checked of a tile without decoding it: a known encoding
// code, at least 3 bytes for a solid tile, data for a palette tile.
bool TileWellFormed(const TileView& tile);

// Used by one thread at a time.
class TileReader {
 public:
  // Decodes `tile` (already parsed and inside the picture) into `at`, the
  // picture position of the tile's top-left pixel; every pixel written gets
  // alpha 255. Errors: ErrInvalidPacket (structure, palette index out of range,
  // wrong JPEG size), base::ErrUnexpectedEOF (a DEFLATE stream shorter than the
  // tile), ErrDeflateCorrupt, and the JPEG library's errors. A DEFLATE stream
  // may hold more than the tile needs: the rest is ignored, even when corrupt.
  base::Status Decode(const TileView& tile, PixelArea at);

 private:
  base::Status DecodePalette(const TileView& tile, PixelArea at);
  base::Status DecodeRaw(const TileView& tile, PixelArea at);
  // Inflates the beginning of `data`, at most `size` bytes, into buf_.
  Inflated Inflate(base::ByteSpan data, size_t size);

  std::unique_ptr<Inflater> inflater_;
  std::unique_ptr<JpegReader> jpeg_;
  base::Bytes buf_;  // inflated tile data, at most 769 + 3 × w × h bytes
};

}  // namespace quillmoor::codec
