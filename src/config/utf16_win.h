#pragma once
// UTF-8 <-> UTF-16 for the Windows calls of this folder.

#include <string>
#include <string_view>

namespace quillmoor::config {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace quillmoor::config
