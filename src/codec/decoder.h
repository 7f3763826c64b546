#pragma once
// The frame decoder: applies frame packets to one picture of the remote screen.
// A packet is checked completely before the picture is allocated or touched; its
// tiles are then decoded, in parallel when there are 8 or more.

#include <cstdint>
#include <cstdlib>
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

  // Applies one frame packet. Structural faults give ErrInvalidPacket and leave
  // the decoder as it was: the whole tile list is parsed and checked against the
  // packet's size before a complete packet of a new size reallocates the picture.
  // Tile decoding faults give the first failing worker's error, with the tiles
  // decoded without error left in the picture.
  //
  // Memory: the picture is W × H × 4 bytes of fresh zero pages, which cost
  // physical memory only where tiles are written; the tile list holds at most one
  // entry per 13 packet bytes. Besides these, each worker keeps scratch buffers
  // sized to the largest tile it has decoded (at most 4 bytes per tile pixel),
  // whatever the packet claims.
  base::Result<DecodeResult> Decode(base::ByteSpan packet);

  int W() const { return w_; }
  int H() const { return h_; }
  // W × H × 4 bytes, rows of W × 4, blue, green, red, 255 (zero where nothing
  // was decoded yet).
  base::ByteSpan Pix() const {
    if (!pix_) return {};
    return {pix_.get(), static_cast<size_t>(w_) * static_cast<size_t>(h_) * 4};
  }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };

  void Allocate(int w, int h);
  void ReleaseTiles();
  base::Status DecodeTiles();

  int w_ = 0;
  int h_ = 0;
  std::unique_ptr<uint8_t[], Free> pix_;  // W × H × 4 bytes, or none
  std::vector<TileView> tiles_;  // the packet being decoded; empty between calls
  std::vector<std::unique_ptr<TileReader>> readers_;
  std::unique_ptr<WorkPool> pool_;
};

}  // namespace quillmoor::codec
