#pragma once
// The arithmetic of mouse injection: mapping the viewer's 0..65535 coordinates on
// one screen to the absolute coordinates SendInput expects over the virtual
// desktop, and the mouse flags of each button. Pure; built on every platform.

#include <cstdint>
#include <optional>
#include <utility>

#include "platform/platform.h"

namespace quillmoor::platform {

// The virtual desktop: origin and size in pixels (system metrics 76-79).
struct VirtualDesk {
  int X = 0;
  int Y = 0;
  int W = 0;
  int H = 0;
};

// Mouse record flags (SendInput).
inline constexpr uint32_t kMouseMove = 0x0001;
inline constexpr uint32_t kMouseLeftDown = 0x0002;
inline constexpr uint32_t kMouseLeftUp = 0x0004;
inline constexpr uint32_t kMouseRightDown = 0x0008;
inline constexpr uint32_t kMouseRightUp = 0x0010;
inline constexpr uint32_t kMouseMiddleDown = 0x0020;
inline constexpr uint32_t kMouseMiddleUp = 0x0040;
inline constexpr uint32_t kMouseXDown = 0x0080;
inline constexpr uint32_t kMouseXUp = 0x0100;
inline constexpr uint32_t kMouseWheel = 0x0800;
inline constexpr uint32_t kMouseHWheel = 0x1000;
inline constexpr uint32_t kMouseVirtualDesk = 0x4000;
inline constexpr uint32_t kMouseAbsolute = 0x8000;
// A move to an absolute point of the virtual desktop.
inline constexpr uint32_t kMouseAbsMove = kMouseMove | kMouseVirtualDesk | kMouseAbsolute;

// Keyboard record flags.
inline constexpr uint32_t kKeyExtended = 0x0001;
inline constexpr uint32_t kKeyUp = 0x0002;
inline constexpr uint32_t kKeyScanCode = 0x0008;

// (x, y) in 0..65535 across `s` -> the absolute point over `desk`. Integer
// arithmetic truncating toward zero; passes x and y through unchanged when the
// desk is 1 pixel or less in either direction or the screen has width 0.
std::pair<int, int> Absolute(const VirtualDesk& desk, const Screen& s, uint16_t x, uint16_t y);

struct MouseButtonRecord {
  uint32_t flags = 0;
  uint32_t data = 0;  // 1 or 2 for the extra buttons, else 0
  friend bool operator==(const MouseButtonRecord&, const MouseButtonRecord&) = default;
};

// Flags and data of a press or release of `button` (1 left, 2 right, 3 middle,
// 4 and 5 the extra buttons), including the absolute move; nullopt for any other.
std::optional<MouseButtonRecord> MouseButtonFlags(int button, bool pressed);

// Keyboard flags for a key given by scan code.
uint32_t KeyFlags(bool extended, bool released);

}  // namespace quillmoor::platform
