#pragma once
// Compact JSON text in and out, without exceptions.
//
// The encoder writes one line with no raw line feed (control characters are
// escaped) and replaces invalid UTF-8 with U+FFFD instead of failing, so encoding
// a record never fails. The parser reports malformed text as ErrInvalidJSON.

#include <string>
#include <string_view>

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

// Reads the optional member `key` of object `j` into `out`: a missing key or null
// leaves `out` unchanged; false when the value has the wrong type.
template <typename T>
bool GetOptional(const nlohmann::json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  try {
    out = it->get<T>();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace quillmoor::proto
