/*
 * Draws deterministic synthetic screens into a BGRA canvas. A local generator seeded by the caller
 * drives every random choice, so the same kind, size and seed reproduce the same pixels. Text and
 * windows reach the pixels through FillRect, which clips, and PaintPhoto clips its own loops, so
 * shapes may run past the edges. MakeScreen layers a shaded backdrop, a task bar, two windows and,
 * for the mixed kind, two photo areas.
 */
#include "codec/test_screens.h"

#include <algorithm>
#include <cmath>

namespace quillmoor::codec {
namespace {

// Small deterministic generator (splitmix64).
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t Next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // n must be at least 1. Callers use std::max(1, …) wherever an extent may be zero.
  int Uniform(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }

 private:
  uint64_t s_;
};

uint8_t Clamp(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

// Pseudo glyph rows: 5 bits per row, 7 rows, derived from the character code so
// that every character has its own stable shape.
uint8_t GlyphRow(char ch, int row) {
  if (ch == ' ') return 0;
  // The row number is mixed in so each of the 7 rows gets its own bits, and only the low 5 bits
  // are kept.
  uint32_t v = static_cast<uint8_t>(ch) * 2654435761u + static_cast<uint32_t>(row) * 40503u;
  v ^= v >> 13;
  uint8_t bits = static_cast<uint8_t>(v & 0x1F);
  // DrawText maps bit 0x10 to column 0, so 0x0E lights the three middle columns and 0x10 the
  // leftmost.
  if (row == 0 || row == 6) bits |= 0x0E;  // top and bottom strokes
  return bits | 0x10;                      // a left stem, as in most letters
}

constexpr std::string_view kWords[] = {
    "arquivo", "editar", "exibir", "ferramentas", "ajuda", "relatorio", "cliente",
    "sessao",  "valor",  "total",  "janeiro",     "maio",  "servidor",  "conexao",
    "status",  "ok",     "pronto", "data",        "nome",  "endereco",  "quillmoor"};

}  // namespace

Canvas::Canvas(int width, int height)
    : w(width), h(height), pix(static_cast<size_t>(width) * height * 4, 255) {}

Frame Canvas::AsFrame() const { return Frame{w, h, Stride(), pix, std::nullopt}; }

void Canvas::FillRect(Rect r, uint32_t rgb) {
  // Clipping lets callers pass rectangles that stick out past the canvas or start at negative
  // coordinates.
  r = {std::max(r.min_x, 0), std::max(r.min_y, 0), std::min(r.max_x, w), std::min(r.max_y, h)};
  for (int y = r.min_y; y < r.max_y; ++y) {
    uint8_t* p = pix.data() + (static_cast<size_t>(y) * w + r.min_x) * 4;
    for (int x = r.min_x; x < r.max_x; ++x, p += 4) {
      // The colour is packed as red << 16 | green << 8 | blue and stored in B, G, R, A byte order,
      // so 0x2B579A writes the bytes 9A 57 2B FF.
      p[0] = static_cast<uint8_t>(rgb);
      p[1] = static_cast<uint8_t>(rgb >> 8);
      p[2] = static_cast<uint8_t>(rgb >> 16);
      p[3] = 255;
    }
  }
}

int Canvas::DrawText(int x, int y, std::string_view text, uint32_t rgb) {
  // Halving each channel and then setting its top bit gives a lighter edge colour: 0x202020
  // becomes 0x101010, then 0x909090.
  const uint32_t soft = (rgb >> 1) & 0x7F7F7F;
  for (char ch : text) {
    for (int row = 0; row < 7; ++row) {
      const uint8_t bits = GlyphRow(ch, row);
      for (int col = 0; col < 5; ++col) {
        if (!(bits & (0x10 >> col))) continue;
        FillRect({x + col, y + row, x + col + 1, y + row + 1}, rgb);
        // A lit pixel in the last column, or one whose right neighbour is unlit, gets a soft pixel
        // to its right. A glyph therefore spans up to 6 columns, and the 7-pixel advance leaves at
        // least one blank column.
        if (col == 4 || !(bits & (0x10 >> (col + 1)))) {
          FillRect({x + col + 1, y + row, x + col + 2, y + row + 1}, soft | 0x808080);
        }
      }
    }
    x += 7;
  }
  return x;
}

void Canvas::PaintPhoto(Rect r, uint32_t seed) {
  Rng rng(seed);
  // Frequencies fall in 0.004 to 0.0139 and the disc radius in 40 to 159 pixels. All of these are
  // drawn before the pixel loop, so the same seed and rectangle repeat the same noise.
  const double fx = 0.004 + rng.Uniform(100) * 0.0001, fy = 0.006 + rng.Uniform(100) * 0.0001;
  const double phase = rng.Uniform(1000) * 0.01;
  const int cx = r.min_x + rng.Uniform(std::max(1, r.max_x - r.min_x));
  const int cy = r.min_y + rng.Uniform(std::max(1, r.max_y - r.min_y));
  const int radius = 40 + rng.Uniform(120);
  for (int y = std::max(r.min_y, 0); y < std::min(r.max_y, h); ++y) {
    uint8_t* p = pix.data() + (static_cast<size_t>(y) * w + std::max(r.min_x, 0)) * 4;
    for (int x = std::max(r.min_x, 0); x < std::min(r.max_x, w); ++x, p += 4) {
      const double s = std::sin(x * fx + phase) + std::cos(y * fy - phase * 0.5);
      const bool inside = (x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius;
      const double n = static_cast<double>(rng.Uniform(13)) - 6.0;
      // Inside the disc, blue drops by 60 while green rises by 30 and red by 60, which gives the
      // hard edge. n adds noise from −6 to +6 to each pixel.
      const double base = inside ? 60.0 : 0.0;
      p[0] = Clamp(110 + 50 * s + n - base);
      p[1] = Clamp(120 + 60 * std::sin(y * fx * 1.7 + x * fy * 0.3) + n + base * 0.5);
      p[2] = Clamp(140 + 70 * s * 0.8 + n + base);
      p[3] = 255;
    }
  }
}

void Canvas::PaintWindow(Rect r, std::string_view title, uint32_t seed) {
  Rng rng(seed);
  FillRect({r.min_x - 1, r.min_y - 1, r.max_x + 1, r.max_y + 1}, 0x7A7A7A);
  FillRect(r, 0xFFFFFF);
  FillRect({r.min_x, r.min_y, r.max_x, r.min_y + 30}, 0x2B579A);
  DrawText(r.min_x + 10, r.min_y + 11, title, 0xFFFFFF);
  FillRect({r.min_x, r.min_y + 30, r.max_x, r.min_y + 52}, 0xF3F3F3);
  int x = r.min_x + 8;
  for (int i = 0; i < 5; ++i) x = DrawText(x, r.min_y + 37, kWords[i], 0x202020) + 14;
  // Text lines are 16 pixels apart and stay clear of the bottom 40 pixels, which hold the buttons.
  // No word starts within 90 pixels of the right edge, but a word may run past that point.
  for (int y = r.min_y + 62; y + 12 < r.max_y - 40; y += 16) {
    int tx = r.min_x + 12;
    while (tx < r.max_x - 90) {
      const auto word = kWords[static_cast<size_t>(rng.Uniform(std::size(kWords)))];
      const uint32_t colour = rng.Uniform(10) == 0 ? 0x0645AD : 0x1E1E1E;
      tx = DrawText(tx, y, word, colour) + 7;
    }
  }
  for (int b = 0; b < 2; ++b) {
    const int bx = r.max_x - 180 + b * 88;
    FillRect({bx, r.max_y - 34, bx + 78, r.max_y - 10}, b == 0 ? 0x0078D4 : 0xE1E1E1);
    DrawText(bx + 22, r.max_y - 26, b == 0 ? "ok" : "fechar", b == 0 ? 0xFFFFFF : 0x000000);
  }
}

Canvas MakeScreen(ScreenKind kind, int w, int h, uint32_t seed) {
  Canvas c(w, h);
  Rng rng(seed);
  if (kind == ScreenKind::kPhoto) {
    c.PaintPhoto({0, 0, w, h}, seed);
    return c;
  }
  for (int y = 0; y < h; y += 8) {  // a gently shaded backdrop
    // Blue is shade + 0x40, green is shade and red is 0x20. For h = 300, shade runs from 0x30 at y
    // = 0 to 0x5F at y = 296.
    const uint32_t shade = static_cast<uint32_t>(0x30 + (y * 0x30) / std::max(h, 1));
    c.FillRect({0, y, w, y + 8}, shade << 8 | 0x20 << 16 | (shade + 0x40));
  }
  c.FillRect({0, h - 40, w, h}, 0x1F1F1F);  // task bar with icons and a clock
  for (int i = 0; i < 8; ++i) {
    c.FillRect({60 + i * 48, h - 32, 84 + i * 48, h - 8}, static_cast<uint32_t>(rng.Next()));
  }
  c.DrawText(w - 80, h - 24, "14:32", 0xFFFFFF);
  c.PaintWindow({w / 20, h / 12, w / 20 + w * 11 / 20, h / 12 + h * 3 / 4}, "relatorio - editor",
                seed + 1);
  c.PaintWindow({w / 2, h / 6, w / 2 + w * 9 / 20, h / 6 + h / 2}, "quillmoor - sessao", seed + 2);
  if (kind == ScreenKind::kMixed) {
    c.PaintPhoto({w / 10, h / 2, w / 10 + w * 3 / 10, h / 2 + h * 2 / 5}, seed + 3);
    c.PaintPhoto({w / 2 + 20, h / 6 + 60, w / 2 + 20 + w / 3, h / 6 + 60 + h / 3}, seed + 4);
  }
  return c;
}

std::string_view ScreenKindName(ScreenKind kind) {
  switch (kind) {
    case ScreenKind::kDesktop:
      return "desktop";
    case ScreenKind::kPhoto:
      return "photo";
    case ScreenKind::kMixed:
      return "mixed";
  }
  return "?";
}

}  // namespace quillmoor::codec
