#pragma once
// The records shared by the screen encoder, the decoder and the capturers: a
// captured image (Frame), rectangles and the quality levels.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace quillmoor::codec {

// A rectangle of pixels: [min_x, max_x) × [min_y, max_y).
struct Rect {
  int min_x = 0;
  int min_y = 0;
  int max_x = 0;
  int max_y = 0;

  bool Empty() const { return min_x >= max_x || min_y >= max_y; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// One captured image. The pixels are not owned: they belong to whoever captured
// them and must stay unchanged while an Encoder call that received the frame runs.
struct Frame {
  int W = 0;       // width in pixels
  int H = 0;       // height in pixels
  int Stride = 0;  // bytes from one pixel row to the next (at least 4 × W)
  // 4 bytes a pixel: blue, green, red, and a fourth byte that carries no meaning.
  base::ByteSpan Pix;
  // Areas that may have changed since the previous frame. std::nullopt means that
  // anything may have changed; a present but empty list means that nothing did.
  std::optional<std::vector<Rect>> Dirty;
};

// Quality levels, with the numbers and names used on the wire.
enum class Quality : int {
  kSpeed = 0,     // "speed": JPEG 45, no refinement
  kBalanced = 1,  // "balanced": JPEG 72, refined as JPEG 92
  kHigh = 2,      // "high": JPEG 88, refined exactly
  kLossless = 3,  // "lossless": never lossy
};

// "speed", "balanced", "high", "lossless".
std::string_view QualityName(Quality q);
// The inverse of QualityName; std::nullopt for any other text.
std::optional<Quality> QualityFromName(std::string_view name);
// JPEG quality of lossy tiles at `q` (0 for "lossless", which never goes lossy).
int JpegQuality(Quality q);

}  // namespace quillmoor::codec
