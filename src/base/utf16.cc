/*
 * Converts between UTF-8 and UTF-16 one code point at a time, decoding with DecodeUtf8 and
 * encoding with AppendUtf8 from utf8.h. Malformed UTF-8 and unpaired surrogates both turn into
 * U+FFFD rather than failing, so both conversions always return a result.
 */
#include "base/utf16.h"

#include "base/utf8.h"

namespace quillmoor::base {
namespace {

constexpr char32_t kReplacement = kReplacementChar;

// Code points above U+FFFF become a surrogate pair: for 0x1D11E, 0x1D11E - 0x10000 = 0xD11E gives
// high 0xD800 + 0x34 = 0xD834 and low 0xDC00 + 0x11E = 0xDD1E.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
    return;
  }
  cp -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

// Decodes one UTF-8 sequence at text[i]; advances i past it (one byte when the
// sequence is malformed) and returns U+FFFD for malformed input.
char32_t DecodeAt(std::string_view text, std::size_t& i) {
  const auto d = DecodeUtf8(text.substr(i));
  // Skipping only one byte on failure lets the decoder resync on the next byte.
  i += d ? d->len : 1;
  return d ? d->value : kReplacement;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // No UTF-8 input yields more units than bytes (four bytes give two units), so this reserve is
  // enough.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) AppendUtf16(out, DecodeAt(text, i));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // A high surrogate counts as a pair only when a low surrogate follows it directly.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      base::AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Any other surrogate here is unpaired.
      base::AppendUtf8(out, kReplacement);
    } else {
      base::AppendUtf8(out, u);
    }
  }
  return out;
}

// Reads units[n] only while n < max_units, so the buffer need not hold a zero.
std::size_t Utf16Length(const char16_t* units, std::size_t max_units) {
  std::size_t n = 0;
  while (n < max_units && units[n] != 0) ++n;
  return n;
}

bool ContainsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace quillmoor::base
