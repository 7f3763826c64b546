#pragma once
// Compact JSON text in and out, without exceptions.
//
// The encoder writes one line with no raw line feed (control characters are
// escaped) and replaces invalid UTF-8 with U+FFFD instead of failing, so encoding
// a record never fails. The parser reports malformed text as ErrInvalidJSON.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace quillmoor::proto {

// Malformed JSON text, or a value of the wrong type for the record it decodes into.
extern const base::Error ErrInvalidJSON;

// Compact JSON text of `v`; never contains a '\n' byte.
std::string DumpJson(const nlohmann::ordered_json& v);
std::string DumpJson(const nlohmann::json& v);

// Parses one JSON value; surrounding white space (a trailing line feed) is allowed.
base::Result<nlohmann::json> ParseJson(std::string_view text);

// The value of `v` as the integer type T: nullopt unless `v` is a JSON integer
// (not a fraction, not a boolean) within T's range. Converting any other number
// would wrap it or, for a fraction out of range, be undefined.
template <typename T>
std::optional<T> IntegerOf(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (std::in_range<T>(u)) return static_cast<T>(u);
  } else if (v.is_number_integer()) {
    const auto s = v.get<int64_t>();
    if (std::in_range<T>(s)) return static_cast<T>(s);
  }
  return std::nullopt;
}

// Reads the optional member `key` of object `j` into `out`: a missing key or null
// leaves `out` unchanged; false when the value has the wrong type, or is a number
// that the integer `out` cannot hold (IntegerOf).
template <typename T>
bool GetOptional(const nlohmann::json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    auto v = IntegerOf<T>(*it);
    if (v) out = *v;
    return v.has_value();
  } else {
    try {
      out = it->get<T>();
      return true;
    } catch (const nlohmann::json::exception&) {
      return false;
    }
  }
}

}  // namespace quillmoor::proto
