#pragma once
// Deterministic synthetic screen images for tests and benchmarks: a desktop with
// windows, menus and text; a photograph-like picture; and a mix of both with a
// video-sized area. Same kind, size and seed give the same pixels.

#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "codec/frame.h"

namespace quillmoor::codec {

enum class ScreenKind { kDesktop, kPhoto, kMixed };

// A BGRA image owned by the caller: stride 4 × w, fourth byte 255.
struct Canvas {
  int w = 0;
  int h = 0;
  base::Bytes pix;

  Canvas(int width, int height);
  int Stride() const { return 4 * w; }
  // A Frame viewing these pixels (valid while the canvas lives and is unchanged
  // in size); the dirty list is absent.
  Frame AsFrame() const;

  void FillRect(Rect r, uint32_t rgb);
  // Text in the canvas's own 5 × 7 bitmap font with soft right edges, one glyph
  // every 7 pixels; returns the x after the last glyph.
  int DrawText(int x, int y, std::string_view text, uint32_t rgb);
  // A photograph-like area: smooth gradients, noise and a few hard edges.
  void PaintPhoto(Rect r, uint32_t seed);
  // A window with a title bar, a menu line, lines of text and a few buttons.
  void PaintWindow(Rect r, std::string_view title, uint32_t seed);
};

Canvas MakeScreen(ScreenKind kind, int w, int h, uint32_t seed);

// The name of a kind: "desktop", "photo", "mixed".
std::string_view ScreenKindName(ScreenKind kind);

}  // namespace quillmoor::codec
