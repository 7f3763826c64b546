#pragma once
// The address book: the computers this technician has connected to, with the
// name and note he gave them, the name they reported, when they were last used
// and optionally their password (protected for the current user). Stored as
// "agenda.json" in the configuration folder and rewritten whole after every
// change, through "agenda.json.tmp" and a rename; storage failures are silent
// (the book in memory keeps the change and the next successful save writes it).
//
// Threads: every method may be called from any thread; one mutex serialises
// them, file write included. List and Get hand out copies.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time_text.h"

namespace quillmoor::app {

struct Entry {
  std::string ID;        // normalised device ID
  std::string Name;      // given by the technician, possibly empty
  std::string Host;      // the remote computer's own name, possibly empty
  std::string Note;      // the technician's note, possibly empty
  base::WallTime Last;  // last connection
  std::string Password;  // user-scope protected blob as standard Base64, or empty

  // What the lists show: Name, else Host, else the ID in groups of three digits.
  std::string Label() const;
};

// The entries of a book as kept in memory and on disk.
struct BookContents {
  std::vector<Entry> entries;  // in file order
  // False while the book has never held an entry: "entries" is then written null.
  bool listed = false;
};

class Book {
 public:
  using Clock = std::function<base::WallTime()>;

  // The book stored as "agenda.json" in `dir`, loaded now: a missing, unreadable
  // or damaged file gives an empty book (or what could be decoded of it). The
  // folder is created (0700) at the first save. `now` defaults to the system clock.
  explicit Book(std::string dir, Clock now = nullptr);
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;

  // Most recently used first; entries used at the same time keep file order.
  std::vector<Entry> List() const;
  // The entry with the normalised form of `id`.
  std::optional<Entry> Get(std::string_view id) const;
  // Records a connection to `id` (normalised): a new entry, or a known one with
  // Last = now and Host = `remote_name` when that is not empty. Saves. An `id`
  // without digits is ignored.
  void Touch(std::string_view id, std::string_view remote_name);
  // Sets name and note (white space trimmed) of the entry whose ID is exactly
  // `id`, as taken from List; saves. Unknown IDs are ignored.
  void Rename(std::string_view id, std::string_view name, std::string_view note);
  // Removes the entry whose ID is exactly `id`; saves. Unknown IDs are ignored.
  void Remove(std::string_view id);
  // Saves (protected for the current user) or, when empty, clears the password of
  // the entry with the normalised `id`. When protection fails the old value
  // stays. Unknown IDs are ignored and nothing is saved.
  void SavePassword(std::string_view id, std::string_view password);
  // The saved password of the entry with the normalised `id`; empty when there is
  // none or it cannot be read back (written by another user or computer).
  std::string Password(std::string_view id) const;

  // The path of "agenda.json".
  const std::string& Path() const { return path_; }

 private:
  Entry* Find(std::string_view id);
  const Entry* Find(std::string_view id) const;
  void Save();  // with mu_ held

  const std::string dir_;
  const std::string path_;
  const Clock now_;
  mutable std::mutex mu_;
  BookContents book_;
};

// The process-wide book in ConfigDir(), created and loaded at the first call.
Book& AddressBook();

}  // namespace quillmoor::app
