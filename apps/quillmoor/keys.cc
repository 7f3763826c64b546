/*
 * Maps a character to a set-1 scan code by searching four keyboard rows, each a contiguous run of
 * codes: the character's position in its row string is added to the row's first code. A match in
 * the shifted string gives the same code with shift set.
 */
#include "apps/quillmoor/keys.h"

#include <string_view>

namespace quillmoor::cli {
namespace {

// Rows of the US keyboard: unshifted and shifted characters, first scan code.
struct Row {
  std::string_view plain;
  std::string_view shifted;
  uint16_t first;
};
constexpr Row kRows[] = {
    {"1234567890-=", "!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
};

}  // namespace

std::optional<KeyStroke> StrokeFor(char c) {
  switch (c) {
    case ' ': return KeyStroke{0x39, false};
    case '\n': return KeyStroke{0x1C, false};
    case '\t': return KeyStroke{0x0F, false};
    default: break;
  }
  for (const Row& r : kRows) {
    if (auto i = r.plain.find(c); i != std::string_view::npos) {
      // Example: 'e' is index 2 in the second row, so 0x10 + 2 = 0x12, and 'E' gives 0x12 with
      // shift.
      return KeyStroke{static_cast<uint16_t>(r.first + i), false};
    }
    if (auto i = r.shifted.find(c); i != std::string_view::npos) {
      return KeyStroke{static_cast<uint16_t>(r.first + i), true};
    }
  }
  return std::nullopt;
}

}  // namespace quillmoor::cli
