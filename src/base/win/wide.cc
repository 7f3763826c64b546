/*
 * Converts between UTF-8 and Windows wide strings through the UTF-16 helpers, and turns console
 * code-page bytes into UTF-8.
 */
#include "base/win/wide.h"

#include <windows.h>

#include <algorithm>
#include <climits>

#include "base/utf16.h"

namespace quillmoor::base::win {

// Wide and Narrow pass units between char16_t and wchar_t one for one, so both types must be 16
// bits.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring Wide(std::string_view utf8) {
  const std::u16string u = Utf8ToUtf16(utf8);
  return std::wstring(u.begin(), u.end());
}

std::string Narrow(std::wstring_view wide) {
  return Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

std::string ConsoleTextToUtf8(std::string_view text) {
  if (text.empty()) return {};
  // The call takes an int length, so input longer than INT_MAX bytes is cut there.
  const int n = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
  const int units = MultiByteToWideChar(CP_OEMCP, 0, text.data(), n, nullptr, 0);
  if (units <= 0) return std::string(text);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, text.data(), n, wide.data(), units);
  return Narrow(wide);
}

}  // namespace quillmoor::base::win
