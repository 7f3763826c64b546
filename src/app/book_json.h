#pragma once
// The text of "agenda.json": {"entries": [...]} (or {"entries": null} for a book
// that never held an entry), indented with two spaces. Each entry is an object
// with "id", "name" and "last" (RFC 3339 text) always, and "host", "note" and
// "pw" only when not empty.

#include <string>
#include <string_view>

#include "app/book.h"

namespace quillmoor::app {

// Never fails: text that is not valid UTF-8 is written with U+FFFD in its place.
std::string EncodeBook(const BookContents& book);

// What can be read from `text`, never failing: malformed JSON or a top level of
// the wrong shape gives an empty book; an entry that is not an object or has no
// text "id" is skipped; a member of the wrong type is left empty ("last": the
// zero time).
BookContents DecodeBook(std::string_view text);

}  // namespace quillmoor::app
