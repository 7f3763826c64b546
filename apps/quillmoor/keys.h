#pragma once
// Typing text as key strokes: printable ASCII to PC scan codes (set 1) of the US
// layout, with Shift where the character needs it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmoor::cli {

inline constexpr uint16_t kScanShift = 0x2A;

struct KeyStroke {
  uint16_t scan = 0;
  bool shift = false;
};

// The stroke for `c`: printable ASCII, '\n' (Enter) and '\t' (Tab); nullopt otherwise.
std::optional<KeyStroke> StrokeFor(char c);

}  // namespace quillmoor::cli
