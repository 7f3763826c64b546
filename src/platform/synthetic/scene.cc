#include "platform/synthetic/scene.h"

#include <algorithm>

namespace quillmoor::platform::synthetic {
namespace {

using codec::Rect;

constexpr int kTitleHeight = 28;
constexpr int kLineHeight = 18;
constexpr int kGlyphWidth = 7;
constexpr uint64_t kBlinkTicks = 30;

Rect Intersect(const Rect& a, const Rect& b) {
  return {std::max(a.min_x, b.min_x), std::max(a.min_y, b.min_y), std::min(a.max_x, b.max_x),
          std::min(a.max_y, b.max_y)};
}

Rect Union(const Rect& a, const Rect& b) {
  return {std::min(a.min_x, b.min_x), std::min(a.min_y, b.min_y), std::max(a.max_x, b.max_x),
          std::max(a.max_y, b.max_y)};
}

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

// A painter bound to one picture buffer and clip rectangle.
class Painter {
 public:
  Painter(base::MutableByteSpan pix, int width, const Rect& clip)
      : pix_(pix), stride_(width * 4), clip_(clip) {}

  template <typename ColorAt>  // ColorAt(x, y) -> 0x00RRGGBB
  void Fill(const Rect& r, ColorAt color) {
    const Rect c = Intersect(r, clip_);
    for (int y = c.min_y; y < c.max_y; ++y) {
      uint8_t* p = pix_.data() + static_cast<size_t>(y) * stride_ + c.min_x * 4;
      for (int x = c.min_x; x < c.max_x; ++x, p += 4) {
        const uint32_t rgb = color(x, y);
        p[0] = static_cast<uint8_t>(rgb);
        p[1] = static_cast<uint8_t>(rgb >> 8);
        p[2] = static_cast<uint8_t>(rgb >> 16);
        p[3] = 255;
      }
    }
  }
  void Solid(const Rect& r, uint32_t rgb) {
    Fill(r, [rgb](int, int) { return rgb; });
  }
  bool Touches(const Rect& r) const { return !Intersect(r, clip_).Empty(); }

 private:
  base::MutableByteSpan pix_;
  int stride_;
  Rect clip_;
};

// Lines of text-like glyphs (each glyph a 5×9 pattern from a hash) on white.
void DrawText(Painter& p, const Rect& area, uint32_t seed) {
  p.Fill(area, [&](int x, int y) -> uint32_t {
    const int lx = x - area.min_x - 12, ly = y - area.min_y - 10;
    if (lx < 0 || ly < 0) return 0xFFFFFF;
    const int line = ly / kLineHeight, gy = ly % kLineHeight;
    const int glyph = lx / kGlyphWidth, gx = lx % kGlyphWidth;
    if (gy >= 9 || gx >= 5) return 0xFFFFFF;
    const uint32_t h = Hash(seed * 7919u + static_cast<uint32_t>(line * 1000 + glyph));
    const int line_len = 40 + static_cast<int>(Hash(seed + line) % 60);
    if (glyph >= line_len || h % 7 == 0) return 0xFFFFFF;  // line end, spaces
    return (h >> (gy * 5 + gx) % 31) & 1 ? 0x202020 : 0xFFFFFF;
  });
}

void DrawWindow(Painter& p, const Rect& r, uint32_t title_rgb, uint32_t seed) {
  p.Solid({r.min_x - 1, r.min_y - 1, r.max_x + 1, r.max_y + 1}, 0x404040);
  p.Solid({r.min_x, r.min_y, r.max_x, r.min_y + kTitleHeight}, title_rgb);
  DrawText(p, {r.min_x, r.min_y + kTitleHeight, r.max_x, r.max_y}, seed);
}

}  // namespace

Scene::Scene(int width, int height, SceneOptions options)
    : w_(width), h_(height), options_(options) {
  document_ = {w_ / 20, h_ / 14, w_ / 20 + w_ * 9 / 20, h_ / 14 + h_ * 6 / 10};
  video_ = {w_ * 11 / 20, h_ / 7, w_ * 11 / 20 + w_ / 3, h_ / 7 + h_ / 3};
  caret_ = {document_.min_x + 12 + 23 * kGlyphWidth, document_.min_y + kTitleHeight + 8,
            document_.min_x + 14 + 23 * kGlyphWidth, document_.min_y + kTitleHeight + 24};
  taskbar_ = {0, h_ - 40, w_, h_};
}

Rect Scene::MovingWindow(uint64_t tick) const {
  const int span = std::max(1, w_ / 2);
  const int x = w_ / 10 + (options_.animate ? static_cast<int>(tick * 8 % span) : 0);
  const int y = h_ * 6 / 10;
  return {x, y, x + w_ / 5, y + h_ / 4};
}

bool Scene::CaretOn(uint64_t tick) const { return options_.caret && (tick / kBlinkTicks) % 2 == 0; }

void Scene::Render(uint64_t tick, const Rect& clip, base::MutableByteSpan pix) const {
  Painter p(pix, w_, clip);
  p.Fill({0, 0, w_, h_}, [this](int, int y) {
    const uint32_t g = 0x50 + static_cast<uint32_t>(y * 0x60 / std::max(1, h_));
    return 0x10 << 16 | g << 8 | (g + 0x20);
  });
  if (p.Touches(document_)) DrawWindow(p, document_, 0x2B579A, 1);
  const uint32_t frame = options_.animate ? static_cast<uint32_t>(tick) : 0;
  p.Fill(video_, [&](int x, int y) -> uint32_t {
    const int dx = x - video_.min_x, dy = y - video_.min_y;
    const uint32_t n = Hash(static_cast<uint32_t>(dx * 131 + dy * 7 + frame * 977)) & 15;
    const uint32_t r = static_cast<uint32_t>((dx + frame * 3) % 256);
    const uint32_t g = static_cast<uint32_t>((dy * 2 + frame) % 256);
    const uint32_t b = static_cast<uint32_t>((dx + dy) / 4 % 256);
    return std::min(255u, r + n) << 16 | std::min(255u, g + n) << 8 | std::min(255u, b + n);
  });
  const Rect moving = MovingWindow(tick);
  if (p.Touches(moving)) DrawWindow(p, moving, 0x6B2B9A, 2);
  p.Solid(taskbar_, 0x202830);
  for (int i = 0; i < 8; ++i) {
    p.Solid({8 + i * 48, h_ - 32, 8 + i * 48 + 32, h_ - 8}, 0x4080C0 + static_cast<uint32_t>(i) * 0x101010);
  }
  if (CaretOn(tick)) p.Solid(caret_, 0x000000);
}

std::vector<Rect> Scene::Changes(uint64_t a, uint64_t b) const {
  std::vector<Rect> out;
  if (a == b) return out;
  if (options_.animate) {
    out.push_back(video_);
    const Rect ma = MovingWindow(a), mb = MovingWindow(b);
    out.push_back(Union({ma.min_x - 1, ma.min_y - 1, ma.max_x + 1, ma.max_y + 1},
                        {mb.min_x - 1, mb.min_y - 1, mb.max_x + 1, mb.max_y + 1}));
  }
  if (CaretOn(a) != CaretOn(b)) out.push_back(caret_);
  for (Rect& r : out) r = Intersect(r, {0, 0, w_, h_});
  std::erase_if(out, [](const Rect& r) { return r.Empty(); });
  return out;
}

base::Bytes Scene::Picture(uint64_t tick) const {
  base::Bytes pix(static_cast<size_t>(w_) * h_ * 4);
  Render(tick, {0, 0, w_, h_}, pix);
  return pix;
}

}  // namespace quillmoor::platform::synthetic
