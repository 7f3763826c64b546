#pragma once
// The frame decoder: applies frame packets to one picture of the remote screen.
// A packet is checked completely before the picture is touched; its tiles are
// then decoded, in parallel when there are 8 or more.

#include <memory>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "codec/frame.h"
#include "codec/packet.h"

namespace quillmoor::codec {

class TileReader;
class WorkPool;

struct DecodeResult {
  std::vector<Rect> rects;  // one per tile, in packet order
  bool resized = false;     // the picture was reallocated by this packet
};

// A default-constructed decoder is empty (W = H = 0) and usable. Decode must not
// run twice at once, and nothing may read the picture while it runs (the viewer
// guards both with one mutex). The worker threads for large packets are started
// on first need and live as long as the decoder.
class Decoder {
 public:
  Decoder();
  ~Decoder();
  Decoder(Decoder&&) noexcept;
  Decoder& operator=(Decoder&&) noexcept;

  // Applies one frame packet. Structural faults give ErrInvalidPacket before any
  // tile is decoded (a reallocation for a complete packet of a new size stays);
  // tile decoding faults give the first failing worker's error, with the tiles
  // decoded without error left in the picture. Besides the picture, each worker
  // keeps scratch buffers sized to the largest tile it has decoded (at most 4
  // bytes per tile pixel), whatever the packet claims.
  base::Result<DecodeResult> Decode(base::ByteSpan packet);

  int W() const { return w_; }
  int H() const { return h_; }
  // W × H × 4 bytes, rows of W × 4, blue, green, red, 255 (zero where nothing
  // was decoded yet).
  const base::Bytes& Pix() const { return pix_; }

 private:
  base::Status DecodeTiles();

  int w_ = 0;
  int h_ = 0;
  base::Bytes pix_;
  std::vector<TileView> tiles_;  // the packet being decoded
  std::vector<std::unique_ptr<TileReader>> readers_;
  std::unique_ptr<WorkPool> pool_;
};

}  // namespace quillmoor::codec
