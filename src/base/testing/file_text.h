#pragma once
// Whole files as bytes in a std::string, for tests.

#include <filesystem>
#include <string>
#include <string_view>

namespace quillmoor::base::testing {

// The file's bytes; "" when it cannot be read.
std::string ReadFileText(const std::filesystem::path& p);
// Creates or replaces the file with exactly `data`; false when it cannot.
bool WriteFileText(const std::filesystem::path& p, std::string_view data);

}  // namespace quillmoor::base::testing
