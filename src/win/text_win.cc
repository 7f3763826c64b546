// Text across the Windows boundary and the small window wrappers built on it.

#include <algorithm>

#include "base/utf16.h"
#include "base/win/wide.h"
#include "win/window.h"

namespace quillmoor::win {

std::wstring Str(std::string_view text) {
  // A wide string holding a NUL would be cut short at c_str(), so such text is replaced outright.
  if (base::ContainsNul(text)) return L"?";
  return base::win::Wide(text);
}

void SetText(HWND window, std::string_view text) { SetWindowTextW(window, Str(text).c_str()); }

std::string GetText(HWND window) {
  const int n = GetWindowTextLengthW(window);
  // Covers both empty text and a failed query.
  if (n <= 0) return {};
  // One extra unit for the terminator GetWindowTextW writes.
  std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(window, buf.data(), n + 1);
  // got counts the units actually copied; a negative answer is clamped to an empty string.
  buf.resize(static_cast<size_t>(std::max(got, 0)));
  // When no NUL is found, find returns npos and substr keeps the whole buffer.
  return base::win::Narrow(buf.substr(0, buf.find(L'\0')));
}

int MessageBox(HWND owner, std::string_view text, std::string_view title, UINT flags) {
  return MessageBoxW(owner, Str(text).c_str(), Str(title).c_str(), flags);
}

HWND FindWindow(std::string_view class_name) {
  // A null title lets a window with any title match.
  return FindWindowW(Str(class_name).c_str(), nullptr);
}

}  // namespace quillmoor::win
