/*
 * Turns the address book into the text of agenda.json and back. EncodeBook maps each Entry through
 * EntryJson into an ordered object, so members keep a fixed order. DecodeBook runs each array item
 * through EntryFromJson and keeps only the items that yield an Entry.
 */
#include "app/book_json.h"

#include <utility>

#include "proto/json_text.h"

namespace quillmoor::app {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

ordered_json EntryJson(const Entry& e) {
  // ordered_json keeps insertion order, so "id" is always the first member of an entry and "name"
  // the second.
  ordered_json j{{"id", e.ID}, {"name", e.Name}};
  if (!e.Host.empty()) j["host"] = e.Host;
  if (!e.Note.empty()) j["note"] = e.Note;
  j["last"] = base::FormatRFC3339(e.Last);
  if (!e.Password.empty()) j["pw"] = e.Password;
  return j;
}

std::optional<Entry> EntryFromJson(const json& j) {
  if (!j.is_object()) return std::nullopt;
  Entry e;
  std::string last;
  // An item whose id is missing, not text or empty is dropped; {"id": 123456789} is skipped this
  // way.
  if (!proto::GetOptional(j, "id", e.ID) || e.ID.empty()) return std::nullopt;
  // A member of the wrong type keeps its empty value.
  (void)proto::GetOptional(j, "name", e.Name);
  (void)proto::GetOptional(j, "host", e.Host);
  (void)proto::GetOptional(j, "note", e.Note);
  (void)proto::GetOptional(j, "pw", e.Password);
  // Text that ParseRFC3339 rejects, such as "ontem", leaves Last at its zero value.
  if (proto::GetOptional(j, "last", last) && !last.empty()) {
    if (auto t = base::ParseRFC3339(last)) e.Last = *t;
  }
  return e;
}

}  // namespace

std::string EncodeBook(const BookContents& book) {
  ordered_json entries = nullptr;
  if (book.listed || !book.entries.empty()) {
    entries = ordered_json::array();
    for (const Entry& e : book.entries) entries.push_back(EntryJson(e));
  }
  const ordered_json file{{"entries", std::move(entries)}};
  // Indent of two spaces, non-ASCII written as UTF-8, and invalid UTF-8 replaced instead of
  // throwing; "PC\xff" comes back as "PC" followed by U+FFFD.
  return file.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

BookContents DecodeBook(std::string_view text) {
  BookContents book;
  auto file = proto::ParseJson(text);
  if (!file || !file->is_object()) return book;
  auto it = file->find("entries");
  if (it == file->end() || !it->is_array()) return book;
  // An array, even an empty one, marks the book as listed, so {"entries": []} is written back as
  // [] and not as null.
  book.listed = true;
  for (const json& item : *it) {
    if (auto e = EntryFromJson(item)) book.entries.push_back(std::move(*e));
  }
  return book;
}

}  // namespace quillmoor::app
