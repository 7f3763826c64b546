#pragma once
// Geometry of the flat input box (a single-line edit drawn with a 1-pixel border
// and its text line centred in the frame), apart from Win32 so it is tested
// everywhere.

#include <cstdint>
#include <optional>

#include "win/box.h"

namespace quillmoor::win {

// Used when the font is unusable or cannot be measured.
inline constexpr int kFallbackLineHeight = 18;


// Height of the box's text line: the font's text-metric height + 2, or
// kFallbackLineHeight when there is no measurement or the height is below 6.
int InputLineHeight(std::optional<int> text_metric_height);

// The client area (one text line) inside the window rectangle `frame`: top moves
// down by half the spare height, at least 1; height = min(frame height - 2,
// line height), never negative; left and right move in by 8 * dpi / 96, right
// never left of left.
Box InputClientArea(const Box& frame, int line_height, int dpi);

}  // namespace quillmoor::win
