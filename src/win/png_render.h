#pragma once
// Scaling the built-in PNG images to a box: fit keeping the aspect, box-filter
// average, composite over a background. Decoding is passed in (WIC on Windows), so
// the arithmetic and the caches are pure and built everywhere.
//
// Used on the UI thread only: the caches have no lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "win/theme_colors.h"

namespace quillmoor::win {

// A decoded image: rgba holds w × h pixels, top row first, bytes red, green, blue,
// alpha (not premultiplied).
struct Image {
  int w = 0;
  int h = 0;
  std::vector<std::uint8_t> rgba;
};

// A rendered image: w × h pixels, top row first, bytes blue, green, red, 255 (the
// layout DrawBGRA takes).
struct bitmap {
  int w = 0;
  int h = 0;
  std::vector<std::uint8_t> pix;
};

struct Fit {
  int w = 0;
  int h = 0;
};

// The size of an iw × ih image fitted into width × height keeping its aspect
// (integer division): full width first, full height when that is too tall.
Fit FitInto(int iw, int ih, int width, int height);

// width × height filled with `background`, the image fitted and centred in it.
// The image must hold iw × ih × 4 bytes; width and height must be positive.
bitmap Compose(const Image& image, int width, int height, Color background);

// The rendered-bitmap cache key of a data block of n bytes:
// data[n/2] × 256 XOR (n << 20) XOR data[n−1]. n must be positive.
std::uint64_t DataHash(std::span<const std::uint8_t> data);

using Decoder = std::function<std::optional<Image>(std::span<const std::uint8_t>)>;

// renderPNG with its two caches, neither ever emptied: decoded images by the
// identity of their data block (address and size), rendered bitmaps by
// (DataHash, width, height, background).
class PngRenderer {
 public:
  explicit PngRenderer(Decoder decode) : decode_(std::move(decode)) {}

  // A bitmap of exactly width × height, or nullptr for empty data, a size not
  // positive, or data that does not decode (a failure is not cached). The pointer
  // stays valid for the renderer's life.
  const bitmap* Render(std::span<const std::uint8_t> data, int width, int height,
                       Color background);

 private:
  const Image* Decoded(std::span<const std::uint8_t> data);

  Decoder decode_;
  std::map<std::pair<const std::uint8_t*, std::size_t>, Image> decoded_;
  std::map<std::tuple<std::uint64_t, int, int, Color>, std::unique_ptr<bitmap>> rendered_;
};

}  // namespace quillmoor::win
