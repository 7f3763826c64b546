#pragma once
// Session passwords: eight characters from a 31-character alphabet without the
// look-alikes (i, l, o, 0, 1), compared after the normalisation a person's typing
// needs, and shown as two groups of four.

#include <string>
#include <string_view>

namespace quillmoor::app {

inline constexpr std::string_view kPasswordAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";
inline constexpr size_t kPasswordLength = 8;

// A fresh password: each character a uniform draw from the secure random source.
// A failure of the random source is fatal (abort): no weak password is handed out.
std::string GeneratePassword();

// Surrounding white space trimmed, lower case (beyond ASCII: "Ç" becomes "ç"),
// every space and "-" removed. ASCII text normalises as it always has, so keys
// derived from stored ASCII passwords stay the same.
std::string NormalizePassword(std::string_view typed);

// "abcd-efgh" for a password of exactly eight characters; others unchanged.
std::string DisplayPassword(std::string_view password);

}  // namespace quillmoor::app
