/*
 * Turns Windows error codes into UTF-8 text for Error messages, with a numeric fallback when the
 * system has no message for the code.
 */
#include "base/win/error_text.h"

#include <windows.h>

#include <type_traits>

#include "base/win/handle.h"
#include "base/win/wide.h"

namespace quillmoor::base::win {

// ErrorText's unsigned long parameter is passed straight to FormatMessageW as a DWORD.
static_assert(std::is_same_v<DWORD, unsigned long>);

std::string ErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // Frees the system-allocated buffer with LocalFree on every return.
  const UniqueLocal<wchar_t> owned(buffer);
  // On failure the buffer stays null and the view is empty, which selects the fallback below.
  std::wstring_view text(buffer, buffer ? n : 0);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.remove_suffix(1);
  if (text.empty()) return "erro " + std::to_string(code);
  return Narrow(text);
}

Error LastError(std::string_view what) {
  // The code is read first, before building strings can change the thread's last error.
  const DWORD code = GetLastError();
  return Error(std::string(what) + ": " + ErrorText(code));
}

}  // namespace quillmoor::base::win
