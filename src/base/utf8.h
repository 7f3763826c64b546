#pragma once
// The one UTF-8 decoder and encoder of the code base: one code point at a time,
// shortest forms only. Pure functions; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::base {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct CodePoint {
  char32_t value = 0;
  size_t len = 0;  // bytes taken, 1 to 4
};

// The code point at the start of `s`; nullopt when `s` is empty or does not start
// with a valid shortest-form sequence (overlong forms, surrogates and values past
// U+10FFFF are invalid).
std::optional<CodePoint> DecodeUtf8(std::string_view s);

// Appends the UTF-8 form of `cp` (which must be a valid code point).
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace quillmoor::base
