#include "app/text_fold.h"

#include <cstdint>
#include <optional>

#include "base/utf8.h"

namespace quillmoor::app {
namespace {

// Upper-case letters [first, last] whose lower case is `delta` further on. With
// `pairs`, only every other code point from `first` is upper case (the lower-case
// letter follows each one).
struct CaseRange {
  char32_t first, last;
  int32_t delta;
  bool pairs;
};

constexpr CaseRange kCaseRanges[] = {
    {U'A', U'Z', 32, false},
    {0x00C0, 0x00D6, 32, false},  // À-Ö
    {0x00D8, 0x00DE, 32, false},  // Ø-Þ
    {0x0100, 0x012E, 1, true},    // Ā-Į
    {0x0130, 0x0130, -199, false},  // İ -> i
    {0x0132, 0x0136, 1, true},    // Ĳ-Ķ
    {0x0139, 0x0147, 1, true},    // Ĺ-Ň
    {0x014A, 0x0176, 1, true},    // Ŋ-Ŷ
    {0x0178, 0x0178, -121, false},  // Ÿ -> ÿ
    {0x0179, 0x017D, 1, true},    // Ź-Ž
    {0x01CD, 0x01DB, 1, true},    // Ǎ-Ǜ
    {0x01DE, 0x01EE, 1, true},    // Ǟ-Ǯ
    {0x01F8, 0x021E, 1, true},    // Ǹ-Ȟ
    {0x0386, 0x0386, 38, false},  // Ά
    {0x0388, 0x038A, 37, false},  // Έ-Ί
    {0x038C, 0x038C, 64, false},  // Ό
    {0x038E, 0x038F, 63, false},  // Ύ-Ώ
    {0x0391, 0x03A1, 32, false},  // Α-Ρ
    {0x03A3, 0x03AB, 32, false},  // Σ-Ϋ
    {0x03D8, 0x03EE, 1, true},
    {0x0400, 0x040F, 80, false},  // Ѐ-Џ
    {0x0410, 0x042F, 32, false},  // А-Я
    {0x0460, 0x0480, 1, true},
    {0x048A, 0x04BE, 1, true},
    {0x04C0, 0x04C0, 15, false},  // Ӏ
    {0x04C1, 0x04CD, 1, true},
    {0x04D0, 0x052E, 1, true},
    {0x0531, 0x0556, 48, false},  // Armenian
    {0x1E00, 0x1E94, 1, true},    // Latin extended additional (Ḁ-Ẕ)
    {0x1E9E, 0x1E9E, -7615, false},  // ẞ -> ß
    {0x1EA0, 0x1EFE, 1, true},    // Ạ-Ỿ (Vietnamese)
    {0x2160, 0x216F, 16, false},  // Roman numerals
    {0x24B6, 0x24CF, 26, false},  // circled letters
    {0xFF21, 0xFF3A, 32, false},  // full-width Ａ-Ｚ
};

char32_t Lower(char32_t c) {
  for (const CaseRange& r : kCaseRanges) {
    if (c < r.first || c > r.last) continue;
    if (r.pairs && (c - r.first) % 2 != 0) return c;
    return static_cast<char32_t>(static_cast<int32_t>(c) + r.delta);
  }
  return c;
}

// The upper-case letter whose lower case is `c` (the first range that has one), or
// `c` itself.
char32_t Upper(char32_t c) {
  for (const CaseRange& r : kCaseRanges) {
    const auto u = static_cast<char32_t>(static_cast<int32_t>(c) - r.delta);
    if (u < r.first || u > r.last) continue;
    if (r.pairs && (u - r.first) % 2 != 0) continue;
    return u;
  }
  return c;
}

bool IsSpace(char32_t c) {
  switch (c) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The length of the white space character that ends `s`, or 0.
size_t TrailingSpace(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    auto d = base::DecodeUtf8(s.substr(s.size() - n));
    if (d && d->len == n) return IsSpace(d->value) ? n : 0;
  }
  return 0;
}

}  // namespace

std::string LowerCase(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const auto d = base::DecodeUtf8(utf8);
    if (!d) {
      out.push_back(utf8[0]);
      utf8.remove_prefix(1);
      continue;
    }
    base::AppendUtf8(out, Lower(d->value));
    utf8.remove_prefix(d->len);
  }
  return out;
}

std::string UpperFirst(std::string_view utf8) {
  const auto d = base::DecodeUtf8(utf8);
  if (!d) return std::string(utf8);
  std::string out;
  base::AppendUtf8(out, Upper(d->value));
  out.append(utf8.substr(d->len));
  return out;
}

std::string_view TrimSpace(std::string_view utf8) {
  while (!utf8.empty()) {
    const auto d = base::DecodeUtf8(utf8);
    if (!d || !IsSpace(d->value)) break;
    utf8.remove_prefix(d->len);
  }
  while (const size_t n = TrailingSpace(utf8)) utf8.remove_suffix(n);
  return utf8;
}

}  // namespace quillmoor::app
