#pragma once
// UTF-8 <-> wide text for Windows calls (wchar_t is 16-bit there).

#include <string>
#include <string_view>

namespace quillmoor::base::win {

std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// Text in the console (OEM) code page, as the system's console tools print it, as
// UTF-8; `text` unchanged when the code page cannot read it.
std::string ConsoleTextToUtf8(std::string_view text);

}  // namespace quillmoor::base::win
