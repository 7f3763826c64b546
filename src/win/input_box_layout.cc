/*
 * Computes the flat input box's text-line height from a font measurement, and its one-line client
 * rectangle inside the frame with DPI-scaled side padding, using integer division throughout.
 */
#include "win/input_box_layout.h"

#include <algorithm>

namespace quillmoor::win {

int InputLineHeight(std::optional<int> text_metric_height) {
  if (!text_metric_height || *text_metric_height < 6) return kFallbackLineHeight;
  return *text_metric_height + 2;
}

Box InputClientArea(const Box& frame, int line_height, int dpi) {
  const int frame_h = frame.bottom - frame.top;
  const int pad = 8 * dpi / 96;
  Box c;
  c.top = frame.top + std::max(1, (frame_h - line_height) / 2);
  c.bottom = c.top + std::max(0, std::min(frame_h - 2, line_height));
  c.left = frame.left + pad;
  c.right = std::max(c.left, frame.right - pad);
  return c;
}

}  // namespace quillmoor::win
