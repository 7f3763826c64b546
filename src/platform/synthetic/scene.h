#pragma once
// SyntheticScene: a desktop drawn by the program — a gradient background, a
// document window with lines of text-like glyphs, a photo-like region that plays
// like a video, a window that moves, a blinking caret and a taskbar. The picture
// is a pure function of the tick, so a test can draw the same picture a session
// delivered and compare them pixel for pixel.

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "codec/frame.h"

namespace quillmoor::platform::synthetic {

struct SceneOptions {
  bool animate = true;  // moving window and video region change every tick
  bool caret = true;    // the caret blinks every 30 ticks
};

class Scene {
 public:
  Scene(int width, int height, SceneOptions options);

  int width() const { return w_; }
  int height() const { return h_; }

  // Draws the picture of `tick` inside `clip` into `pix` (BGRX, stride 4 × width).
  void Render(uint64_t tick, const codec::Rect& clip, base::MutableByteSpan pix) const;

  // The areas that differ between the pictures of ticks `a` and `b`.
  std::vector<codec::Rect> Changes(uint64_t a, uint64_t b) const;

  // The whole picture of `tick` as a fresh buffer.
  base::Bytes Picture(uint64_t tick) const;

 private:
  codec::Rect MovingWindow(uint64_t tick) const;
  bool CaretOn(uint64_t tick) const;

  int w_, h_;
  SceneOptions options_;
  codec::Rect document_, video_, caret_, taskbar_;
};

}  // namespace quillmoor::platform::synthetic
