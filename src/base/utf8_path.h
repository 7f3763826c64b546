#pragma once
// File-system paths and the project's UTF-8 text. std::filesystem::path's narrow
// constructor and string() use the ANSI code page on Windows, which garbles or
// refuses names such as "C:\Users\João"; convert through these instead.

#include <filesystem>
#include <string>
#include <string_view>

namespace quillmoor::base {

inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8OfPath(const std::filesystem::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

}  // namespace quillmoor::base
