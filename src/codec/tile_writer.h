#pragma once
// One encoder worker's state and the tile encodings it writes: colour
// classification into solid and palette tiles, raw tiles and JPEG tiles. All
// buffers live as long as the writer and are reused across tiles and frames.

#include <array>
#include <cstdint>

#include "base/bytes.h"
#include "base/error.h"
#include "codec/deflate.h"
#include "codec/jpeg.h"
#include "codec/packet.h"

namespace quillmoor::codec {

// Source pixels: pixel (i, j) of the area at data + j × pitch + 4 × i, in the
// order blue, green, red, ignored byte.
struct SourceArea {
  const uint8_t* data = nullptr;
  int pitch = 0;
};

// Used by one thread at a time.
class TileWriter {
 public:
  static constexpr int kMaxColours = 256;

  // Counts the colours of the w × h tile (w, h ≤ 64) at `src`: true when it has at
  // most 256, which AppendClassified can then write exactly.
  bool Classify(SourceArea src, int w, int h);

  // Appends the tile of the last successful Classify as a solid (one colour) or
  // palette tile. Other calls in between are allowed, except Classify.
  void AppendClassified(TileHead head, base::Bytes& out);

  // Appends the tile as a raw tile (DEFLATE of its blue, green, red bytes).
  void AppendRaw(SourceArea src, TileHead head, base::Bytes& out);

  // Appends the area as one JPEG tile at `quality` (w up to the image width).
  base::Status AppendJpeg(SourceArea src, TileHead head, int quality, base::Bytes& out);

 private:
  int Lookup(uint32_t colour);

  static constexpr int kMapSize = 512;
  static constexpr uint32_t kFree = 0xFFFFFFFF;  // never a 24-bit colour key

  std::array<uint32_t, kMapSize> map_keys_{};
  std::array<uint8_t, kMapSize> map_index_{};
  std::array<uint32_t, kMaxColours> palette_{};
  int colours_ = 0;
  std::array<uint8_t, kTileSize * kTileSize> index_{};
  base::Bytes staging_;  // DEFLATE input
  base::Bytes deflated_;  // DEFLATE output
  Deflater deflater_;
  JpegWriter jpeg_;
};

}  // namespace quillmoor::codec
