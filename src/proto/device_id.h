#pragma once
// Device IDs: decimal digits assigned by the server, stored and compared in
// normalized form (digits only) and shown formatted.

#include <string>
#include <string_view>

namespace quillmoor::proto {

// The ASCII digits '0'-'9' of `s`, in order; everything else is dropped.
std::string NormalizeID(std::string_view s);

// NormalizeID(s); when that has exactly nine digits, as three groups of three
// separated by single spaces ("123 456 789"); otherwise the digits unchanged.
std::string FormatID(std::string_view s);

}  // namespace quillmoor::proto
