#pragma once
// The unattended password: kept protected in "unattended.dat" in the configuration
// folder; a request authenticated with it is admitted without the local user's
// consent.

#include <string>
#include <string_view>

#include "base/error.h"

namespace quillmoor::app {

inline constexpr const char* kUnattendedFile = "unattended.dat";
extern const base::Error ErrPasswordTooShort;  // "use pelo menos 8 caracteres"

// Normalises `text` (NormalizePassword). Empty: removes the file (none counts as
// success). Shorter than 8 bytes: ErrPasswordTooShort. Otherwise stores it
// protected (machine scope in machine mode).
base::Status SetUnattendedPassword(std::string_view text);
base::Status SetUnattendedPasswordIn(const std::string& dir, std::string_view text);

// The file exists in the configuration folder.
bool HasUnattended();

// The stored password, "" when there is none or it cannot be unprotected (a file
// from another computer or scope).
std::string ReadUnattended(const std::string& dir);

}  // namespace quillmoor::app
