#pragma once
// UTF-8 <-> wide text for Windows calls (wchar_t is 16-bit there).

#include <string>
#include <string_view>

namespace quillmoor::base::win {

std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

}  // namespace quillmoor::base::win
