/*
 * Copies UTF-8 text into at most `max_bytes` bytes, dropping code points in four fixed ranges,
 * replacing each undecodable byte with a three-byte replacement character, and ending cut text
 * with a mark.
 */
#include "base/clean_text.h"

#include <algorithm>
#include <cstdint>

#include "base/utf8.h"

namespace quillmoor::base {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kCutMark = "\xE2\x80\xA6";      // U+2026 "…"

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
    const auto d = DecodeUtf8(text.substr(i));
    std::string_view piece = d ? text.substr(i, d->len) : kReplacement;
    i += d ? d->len : 1;
    if (d && Unwanted(d->value)) continue;
    if (out.size() + piece.size() > max_bytes) {
      out.resize(fits);
      if (max_bytes >= kCutMark.size()) out.append(kCutMark);
      return out;
    }
    out.append(piece);
    // `fits` tracks the longest kept prefix that still leaves room for the mark: with max_bytes 5
    // and "abcdef", budget is 2, so the result is "ab" plus the mark, 5 bytes. Below 3 bytes a cut
    // gives "".
    if (out.size() <= budget) fits = out.size();
  }
  return out;
}

}  // namespace quillmoor::base
