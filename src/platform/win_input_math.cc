#include "platform/win_input_math.h"

namespace quillmoor::platform {

std::pair<int, int> Absolute(const VirtualDesk& desk, const Screen& s, uint16_t x, uint16_t y) {
  if (desk.W <= 1 || desk.H <= 1 || s.W == 0) return {x, y};
  // 64-bit intermediates: (W - 1) × 65535 overflows 32 bits past 32768 pixels.
  const int64_t px = s.X + int64_t{s.W - 1} * x / 65535;
  const int64_t py = s.Y + int64_t{s.H - 1} * y / 65535;
  const int64_t ax = (px - desk.X) * 65535 / (desk.W - 1);
  const int64_t ay = (py - desk.Y) * 65535 / (desk.H - 1);
  return {static_cast<int>(ax), static_cast<int>(ay)};
}

std::optional<MouseButtonRecord> MouseButtonFlags(int button, bool pressed) {
  switch (button) {
    case 1:
      return MouseButtonRecord{(pressed ? kMouseLeftDown : kMouseLeftUp) | kMouseAbsMove, 0};
    case 2:
      return MouseButtonRecord{(pressed ? kMouseRightDown : kMouseRightUp) | kMouseAbsMove, 0};
    case 3:
      return MouseButtonRecord{(pressed ? kMouseMiddleDown : kMouseMiddleUp) | kMouseAbsMove, 0};
    case 4:
    case 5:
      return MouseButtonRecord{(pressed ? kMouseXDown : kMouseXUp) | kMouseAbsMove,
                               static_cast<uint32_t>(button - 3)};
    default:
      return std::nullopt;
  }
}

uint32_t KeyFlags(bool extended, bool released) {
  return kKeyScanCode | (extended ? kKeyExtended : 0) | (released ? kKeyUp : 0);
}

}  // namespace quillmoor::platform
