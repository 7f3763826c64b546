#include "base/clean_text.h"

#include <algorithm>
#include <cstdint>

namespace quillmoor::base {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kCutMark = "\xE2\x80\xA6";      // U+2026 "…"

// Decodes the UTF-8 sequence at the start of `s`: its code point and length, or
// length 0 when the bytes are not a valid shortest-form sequence.
struct Decoded {
  uint32_t cp = 0;
  size_t len = 0;
};

Decoded DecodeOne(std::string_view s) {
  const auto b0 = static_cast<uint8_t>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  size_t len = 0;
  uint32_t cp = 0, min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (s.size() < len) return {};
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, len};
}

bool Unwanted(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string CleanText(std::string_view text, size_t max_bytes) {
  std::string out;
  out.reserve(std::min(text.size(), max_bytes));
  size_t fits = 0;  // length of `out` up to which the cut mark still fits
  const size_t budget = max_bytes < kCutMark.size() ? 0 : max_bytes - kCutMark.size();
  for (size_t i = 0; i < text.size();) {
    const Decoded d = DecodeOne(text.substr(i));
    std::string_view piece = d.len ? text.substr(i, d.len) : kReplacement;
    i += d.len ? d.len : 1;
    if (d.len && Unwanted(d.cp)) continue;
    if (out.size() + piece.size() > max_bytes) {
      out.resize(fits);
      if (max_bytes >= kCutMark.size()) out.append(kCutMark);
      return out;
    }
    out.append(piece);
    if (out.size() <= budget) fits = out.size();
  }
  return out;
}

}  // namespace quillmoor::base
