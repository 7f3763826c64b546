#pragma once
// UTF-8 <-> UTF-16: the one conversion of the code base (Windows calls, clipboard,
// file lists, names from the system). Pure functions, built and tested everywhere.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmoor::base {

// UTF-16 of `text`. Malformed UTF-8 sequences become U+FFFD each. No terminator is
// added; a NUL in `text` stays a zero unit (callers that hand the result to C
// interfaces check ContainsNul first).
std::u16string Utf8ToUtf16(std::string_view text);

// UTF-8 of `units`. Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);

// Units before the first zero unit, looking at most at `max_units` units.
std::size_t Utf16Length(const char16_t* units, std::size_t max_units);

bool ContainsNul(std::string_view text);

}  // namespace quillmoor::base
