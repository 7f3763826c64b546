#pragma once
// Case and white space of UTF-8 text as a person types it, for comparing typed
// secrets: lower-casing beyond ASCII (the Latin letters with accents, Greek,
// Cyrillic, Armenian, full-width Latin) and Unicode's white space characters.

#include <string>
#include <string_view>

namespace quillmoor::app {

// Each upper-case letter of those alphabets replaced by its lower-case form; every
// other code point, and every byte that is not valid UTF-8, is kept as it is.
std::string LowerCase(std::string_view utf8);

// `utf8` with its first character in upper case, when it is a lower-case letter of
// those alphabets (a message built from an error text: "senha incorreta." ->
// "Senha incorreta.").
std::string UpperFirst(std::string_view utf8);

// `utf8` without the white space (Unicode's) at its start and end.
std::string_view TrimSpace(std::string_view utf8);

}  // namespace quillmoor::app
