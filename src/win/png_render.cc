/*
 * Scales a decoded RGBA Image into a width × height BGRA bitmap. FitInto picks the largest
 * aspect-keeping size, and Compose fills the background and centres that size. Each output pixel
 * averages a box of source pixels chosen by Span, summed as premultiplied 16-bit values, then
 * PutAverage composites the average over the background. PngRenderer::Render first checks its
 * bitmap cache. On a miss, Decoded returns an image cached by data address and size, calling the
 * injected decoder only when that is absent. Failures return nullptr and are stored in neither
 * cache.
 */
#include "win/png_render.h"

#include <algorithm>

namespace quillmoor::win {
namespace {

// Premultiplied 16-bit channels of one source pixel, as sums over a box.
struct Sum {
  std::uint64_t r = 0, g = 0, b = 0, a = 0;
};

void AddPixel(Sum& sum, const std::uint8_t* p) {
  // p[3] × 0x101 widens 8 bits to 16 (255 → 65535, 128 → 32896). Each channel is then
  // premultiplied; at most 65535 × 65535 = 4294836225, which fits in 32 bits before the division.
  const std::uint32_t a = p[3] * 0x101u;
  sum.r += p[0] * 0x101u * a / 0xFFFF;
  sum.g += p[1] * 0x101u * a / 0xFFFF;
  sum.b += p[2] * 0x101u * a / 0xFFFF;
  sum.a += a;
}

// [from, to) of source lines for output line i of n over a source of `size`;
// at least one line.
std::pair<int, int> Span(int i, int n, int size) {
  // The products are 64-bit. For size 4 and n 2: i = 0 gives [0, 2) and i = 1 gives [2, 4). For
  // enlarging, size 1 and n 3 with i = 0 gives from 0, to 0, and the max widens it to [0, 1). That
  // keeps every count in Compose positive.
  const int from = static_cast<int>(static_cast<std::int64_t>(i) * size / n);
  const int to = static_cast<int>(static_cast<std::int64_t>(i + 1) * size / n);
  return {from, std::max(to, from + 1)};
}

std::uint8_t Over(std::uint64_t channel, std::uint64_t alpha, std::uint8_t background) {
  // The premultiplied channel drops to 8 bits by dividing by 257, and the result is truncated. For
  // example, on white with alpha 49151 and channel 16383: 255 × 16384 / 65535 + 63.7 ≈ 127.5 →
  // 127.
  const double v = (1.0 - alpha / 65535.0) * background + channel / 257.0;
  return static_cast<std::uint8_t>(std::min(v, 255.0));
}

void PutAverage(std::uint8_t* out, const Sum& s, std::uint64_t count, Color bg) {
  // Premultiplied averaging means a transparent pixel adds no colour and only lowers the coverage.
  // Output bytes go blue, green, red, 255.
  const std::uint64_t a = s.a / count;
  out[0] = Over(s.b / count, a, Blue(bg));
  out[1] = Over(s.g / count, a, Green(bg));
  out[2] = Over(s.r / count, a, Red(bg));
  out[3] = 255;
}

// Every pixel is set first, so margins outside the fit, and a fit of height 0, show the
// background.
void Fill(bitmap& bmp, Color bg) {
  for (std::size_t at = 0; at < bmp.pix.size(); at += 4) {
    bmp.pix[at] = Blue(bg);
    bmp.pix[at + 1] = Green(bg);
    bmp.pix[at + 2] = Red(bg);
    bmp.pix[at + 3] = 255;
  }
}

}  // namespace

Fit FitInto(int iw, int ih, int width, int height) {
  if (iw <= 0 || ih <= 0) return {};
  // For 892 × 194 into 412 × 52: the height 194 × 412 / 892 = 89 exceeds 52, so the width becomes
  // 892 × 52 / 194 = 239 and the height 52.
  Fit f{width, static_cast<int>(static_cast<std::int64_t>(ih) * width / iw)};
  if (f.h > height) {
    f.w = static_cast<int>(static_cast<std::int64_t>(iw) * height / ih);
    f.h = height;
  }
  return f;
}

bitmap Compose(const Image& image, int width, int height, Color background) {
  bitmap bmp{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  Fill(bmp, background);
  const Fit fit = FitInto(image.w, image.h, width, height);
  // Centring uses integer division: (412 − 239) / 2 = 86.
  const int left = (width - fit.w) / 2;
  const int top = (height - fit.h) / 2;
  for (int i = 0; i < fit.h; ++i) {
    const auto [y0, y1] = Span(i, fit.h, image.h);
    for (int j = 0; j < fit.w; ++j) {
      const auto [x0, x1] = Span(j, fit.w, image.w);
      Sum sum;
      for (int y = y0; y < y1; ++y) {
        // Reading rows of image.w × 4 bytes relies on rgba holding w × h × 4 bytes, which Decoded
        // checks.
        const std::uint8_t* row = image.rgba.data() + std::size_t(y) * image.w * 4;
        for (int x = x0; x < x1; ++x) AddPixel(sum, row + std::size_t(x) * 4);
      }
      const std::uint64_t count = std::uint64_t(y1 - y0) * (x1 - x0);
      std::uint8_t* out = bmp.pix.data() + (std::size_t(top + i) * width + left + j) * 4;
      PutAverage(out, sum, count, background);
    }
  }
  return bmp;
}

std::uint64_t DataHash(std::span<const std::uint8_t> data) {
  const std::uint64_t n = data.size();
  // Reads data[n − 1], so n must be at least 1; Render rejects empty data before calling this.
  return (std::uint64_t{data[n / 2]} * 256) ^ (n << 20) ^ data[n - 1];
}

const Image* PngRenderer::Decoded(std::span<const std::uint8_t> data) {
  // Keyed by address and size, so the same bytes at another address decode again.
  const auto key = std::make_pair(data.data(), data.size());
  if (auto it = decoded_.find(key); it != decoded_.end()) return &it->second;
  std::optional<Image> image = decode_(data);
  // A buffer shorter than w × h × 4 is refused so Compose never reads past it. Nothing is stored,
  // so the next request calls the decoder again.
  if (!image || image->w <= 0 || image->h <= 0 ||
      image->rgba.size() < std::size_t(image->w) * image->h * 4) {
    return nullptr;
  }
  // Neither map ever erases, so the returned element pointer stays valid for the renderer's life.
  return &decoded_.emplace(key, std::move(*image)).first->second;
}

const bitmap* PngRenderer::Render(std::span<const std::uint8_t> data, int width, int height,
                                  Color background) {
  // The empty check must come before DataHash, which reads the last byte.
  if (data.empty() || width <= 0 || height <= 0) return nullptr;
  const auto key = std::make_tuple(DataHash(data), width, height, background);
  if (auto it = rendered_.find(key); it != rendered_.end()) return it->second.get();
  const Image* image = Decoded(data);
  if (!image) return nullptr;
  // The unique_ptr keeps each bitmap at a fixed address regardless of later map inserts.
  auto bmp = std::make_unique<bitmap>(Compose(*image, width, height, background));
  return rendered_.emplace(key, std::move(bmp)).first->second.get();
}

}  // namespace quillmoor::win
