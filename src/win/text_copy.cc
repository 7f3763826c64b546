/*
 * Converts UTF-8 to UTF-16 and copies as many units as fit, always leaving room for the
 * terminator.
 */
#include "win/text_copy.h"

#include <algorithm>

#include "base/utf16.h"

namespace quillmoor::win {
namespace {

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

}  // namespace

void copyUTF16(std::span<char16_t> dst, std::string_view text) {
  if (dst.empty()) return;
  const std::u16string units = base::Utf8ToUtf16(text);
  std::size_t n = std::min(units.size(), dst.size() - 1);
  // With 128 slots, 126 'a' plus a two-unit character gives n = 127, and units[126] is the high
  // half, so n drops to 126; n > 0 keeps the index in range.
  if (n < units.size() && n > 0 && IsHighSurrogate(units[n - 1])) --n;
  std::copy_n(units.begin(), n, dst.begin());
  dst[n] = 0;
}

}  // namespace quillmoor::win
