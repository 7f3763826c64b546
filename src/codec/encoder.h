#pragma once
// The frame encoder: turns captured images into frame packets of the 64 × 64
// tiles that changed since the previous packet, each in the cheapest encoding
// that fits (solid, palette, JPEG runs, raw), and later re-sends lossy tiles in
// high or exact quality (Refine).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "codec/frame.h"

namespace quillmoor::codec {

class TileWriter;
class WorkPool;

// The frame handed to Encode is malformed (size out of 1-16,384, stride shorter
// than a row, or fewer pixel bytes than W × H needs).
extern const base::Error ErrBadFrame;  // "codec: quadro inválido"

struct EncoderOptions {
  // Worker threads (the caller counts as one); 0 means the number of processors.
  // Capped at 8.
  int workers = 0;
  // Current Unix time in nanoseconds, read once per JPEG run and per Refine. Must
  // be safe to call from any worker thread. Empty means the system clock.
  std::function<int64_t()> now;
};

// Encode, Refine and Reset are called from one thread at a time (the capture
// loop); they block that thread while the workers run. The worker threads live
// as long as the encoder.
class Encoder {
 public:
  explicit Encoder(Quality quality, EncoderOptions options = {});
  ~Encoder();
  Encoder(Encoder&&) noexcept;
  Encoder& operator=(Encoder&&) noexcept;

  Quality quality() const { return quality_; }
  // Takes effect with the next call; a change of quality goes with a Reset.
  void set_quality(Quality q) { quality_ = q; }

  // The frame packet for `frame`, or std::nullopt when no tile changed and the
  // packet would not be complete. The first frame, a size change and the first
  // frame after Reset give a complete packet with every tile. ErrBadFrame for a
  // malformed frame; after any error the next packet is complete.
  base::Result<std::optional<base::Bytes>> Encode(const Frame& frame);

  // Encode for a frame whose pixels the caller owns and may give up: `pixels`
  // holds exactly the frame (frame.Pix views all of it, rows of 4 × W bytes).
  // When every tile is compared (no dirty list, or a complete packet), the
  // encoder keeps the buffer as its previous image instead of copying the
  // changed tiles out of it, and hands back its former previous image in
  // `pixels`: a buffer of unspecified size and contents for the caller to fill
  // with a later frame. Otherwise, or when `pixels` is not the frame's, this is
  // Encode(frame) and `pixels` stays as it was.
  base::Result<std::optional<base::Bytes>> Encode(const Frame& frame, base::Bytes& pixels);

  // A packet (complete flag 0) re-sending up to `max_tiles` grid tiles that went
  // out lossy at least `delay` ago: exact when they have at most 256 colours,
  // else raw at "high" and JPEG 92 at "balanced". std::nullopt when no tile
  // qualifies, before the first frame, and at "speed" and "lossless", which do
  // not refine. Runs on the caller's thread.
  base::Result<std::optional<base::Bytes>> Refine(int max_tiles,
                                                  std::chrono::nanoseconds delay);

  // Makes the next Encode send a complete image (blank previous image, no lossy
  // tiles).
  void Reset();

  // The number of tiles the viewer holds lossy (waiting for refinement).
  int Pending() const;

  int workers() const { return workers_; }

 private:
  struct RowOut;
  struct Grid;

  // `pixels`: the frame's own buffer, which the encoder may keep, or null.
  base::Result<std::optional<base::Bytes>> EncodeFrame(const Frame& frame, base::Bytes* pixels);
  void MarkTiles(const Frame& frame, bool complete);
  void EncodeRow(const Frame& frame, const Grid& g, int row, TileWriter& wk);
  void DetectChanges(const Frame& frame, const Grid& g, int row, std::span<bool> changed) const;
  bool RowDiffers(const Frame& frame, int x, int y, int w) const;
  int WorkersFor(const Grid& g) const;
  void CopyToPrev(const Frame& frame, int x, int y, int w, int h);
  base::Status FlushRun(const Frame& frame, const Grid& g, int row, int start, int end,
                        TileWriter& wk);
  base::Status RefineTile(int index, TileWriter& wk, base::Bytes& out);
  base::Bytes BuildPacket(bool complete, uint32_t tiles) const;
  int64_t NowNanos() const;

  Quality quality_;
  int workers_ = 1;
  std::function<int64_t()> now_;
  int w_ = 0;
  int h_ = 0;
  bool have_prev_ = false;       // false: the next frame is complete
  base::Bytes prev_;             // w_ × h_ × 4: the pixels the viewer was sent
  std::vector<int64_t> lossy_;   // per tile: time sent lossy, 0 when exact
  std::vector<uint8_t> marked_;  // per tile, this frame
  std::vector<RowOut> rows_;     // per grid row, this frame
  std::vector<std::unique_ptr<TileWriter>> wk_;
  std::unique_ptr<WorkPool> pool_;
};

}  // namespace quillmoor::codec
