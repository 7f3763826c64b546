#pragma once
// Windows error codes as text for error messages.

#include <string>
#include <string_view>

#include "base/error.h"

namespace quillmoor::base::win {

// The system's message for `code` (a GetLastError value or a result code of the
// registry or Winsock calls), without its line end; "erro N" when the system has
// no message for it.
std::string ErrorText(unsigned long code);

// "`what`: " and the text of GetLastError(); call it right after the call that
// failed, before anything else can change the thread's last error.
Error LastError(std::string_view what);

}  // namespace quillmoor::base::win
