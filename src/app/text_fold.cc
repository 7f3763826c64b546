#include "app/text_fold.h"

#include <cstdint>
#include <optional>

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

// The code point at the start of `s` and its length in bytes; nullopt when `s`
// does not start with a valid, shortest-form UTF-8 sequence.
std::optional<std::pair<char32_t, size_t>> Decode(std::string_view s) {
  const auto b0 = static_cast<uint8_t>(s[0]);
  if (b0 < 0x80) return std::pair{char32_t{b0}, size_t{1}};
  size_t n;
  char32_t c;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() < n) return std::nullopt;
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return std::pair{c, n};
}

void Encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The length of the white space character that ends `s`, or 0.
size_t TrailingSpace(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    auto d = Decode(s.substr(s.size() - n));
    if (d && d->second == n) return IsSpace(d->first) ? n : 0;
  }
  return 0;
}

}  // namespace

std::string LowerCase(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const auto d = Decode(utf8);
    if (!d) {
      out.push_back(utf8[0]);
      utf8.remove_prefix(1);
      continue;
    }
    Encode(Lower(d->first), out);
    utf8.remove_prefix(d->second);
  }
  return out;
}

std::string_view TrimSpace(std::string_view utf8) {
  while (!utf8.empty()) {
    const auto d = Decode(utf8);
    if (!d || !IsSpace(d->first)) break;
    utf8.remove_prefix(d->second);
  }
  while (const size_t n = TrailingSpace(utf8)) utf8.remove_suffix(n);
  return utf8;
}

}  // namespace quillmoor::app
