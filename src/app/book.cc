/*
 * Keeps a list of remote entries in memory, loaded once from agenda.json in the given folder when
 * the Book is built. Each public method holds the mutex while it reads or changes the entries.
 * After a change it calls Save under that same lock, so rewrites of the whole file never overlap.
 * Passwords are kept protected for the user and Base64-encoded, and Password reverses both steps.
 * AddressBook hands out one shared Book for the configuration folder.
 */
#include "app/book.h"

#include <algorithm>
#include <utility>

#include "app/book_json.h"
#include "app/config_dir.h"
#include "app/protect.h"
#include "base/bytes.h"
#include "config/resolve.h"
#include "proto/device_id.h"

namespace quillmoor::app {
namespace {

// Far above any real book (an entry takes some 200 bytes); a larger file is
// treated as unreadable.
constexpr size_t kMaxBookFile = 2 << 20;

// A missing, unreadable or oversized file gives empty contents, so the book starts empty instead
// of failing.
BookContents Load(const std::string& path) {
  auto text = ReadSmallFile(path, kMaxBookFile);
  if (!text) return {};
  return DecodeBook(base::AsChars(*text));
}

}  // namespace

// Falls back from Name to Host to the formatted ID.
std::string Entry::Label() const {
  if (!Name.empty()) return Name;
  if (!Host.empty()) return Host;
  return proto::FormatID(ID);
}

// path_ is built from dir_ and book_ from path_, so these members must be declared in this order.
// Without a Clock, the system clock is used.
Book::Book(std::string dir, Clock now)
    : dir_(std::move(dir)),
      path_(FileIn(dir_, "agenda.json")),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })),
      book_(Load(path_)) {}

std::vector<Entry> Book::List() const {
  std::lock_guard lock(mu_);
  std::vector<Entry> out = book_.entries;
  // Returns a copy with the newest Last first. stable_sort keeps the stored order among entries
  // with equal times.
  std::stable_sort(out.begin(), out.end(),
                   [](const Entry& a, const Entry& b) { return a.Last > b.Last; });
  return out;
}

std::optional<Entry> Book::Get(std::string_view id) const {
  std::lock_guard lock(mu_);
  // The id is normalized first, so any form NormalizeID accepts matches the stored normalized ID.
  if (const Entry* e = Find(proto::NormalizeID(id))) return *e;
  return std::nullopt;
}

void Book::Touch(std::string_view id, std::string_view remote_name) {
  const std::string norm = proto::NormalizeID(id);
  // An id that normalizes to empty is dropped before locking, and nothing is saved.
  if (norm.empty()) return;
  std::lock_guard lock(mu_);
  if (Entry* e = Find(norm)) {
    e->Last = now_();
    // An empty remote_name keeps the known Host instead of clearing it.
    if (!remote_name.empty()) e->Host = std::string(remote_name);
  } else {
    book_.entries.push_back(Entry{.ID = norm, .Host = std::string(remote_name), .Last = now_()});
    book_.listed = true;
  }
  Save();
}

void Book::Rename(std::string_view id, std::string_view name, std::string_view note) {
  std::lock_guard lock(mu_);
  // The id is compared as given, so it must already be in the stored normalized form.
  Entry* e = Find(id);
  if (!e) return;
  // Trimming turns an all-space name into an empty one, which makes Label fall back to Host.
  e->Name = std::string(config::TrimSpace(name));
  e->Note = std::string(config::TrimSpace(note));
  Save();
}

void Book::Remove(std::string_view id) {
  std::lock_guard lock(mu_);
  auto it = std::find_if(book_.entries.begin(), book_.entries.end(),
                         [&](const Entry& e) { return e.ID == id; });
  if (it == book_.entries.end()) return;
  book_.entries.erase(it);
  Save();
}

void Book::SavePassword(std::string_view id, std::string_view password) {
  std::lock_guard lock(mu_);
  Entry* e = Find(proto::NormalizeID(id));
  if (!e) return;
  // An empty password clears the stored one. If ProtectUser fails, the old value stays, yet Save
  // still rewrites the file.
  if (password.empty()) {
    e->Password.clear();
  } else if (auto blob = ProtectUser(base::AsBytes(password))) {
    e->Password = base::Base64Encode(*blob);
  }
  Save();
}

std::string Book::Password(std::string_view id) const {
  std::lock_guard lock(mu_);
  const Entry* e = Find(proto::NormalizeID(id));
  // An unknown id, no stored password, bad Base64 or a failed Unprotect all give an empty string.
  if (!e || e->Password.empty()) return "";
  base::Bytes blob;
  if (!base::Base64Decode(e->Password, blob)) return "";
  auto plain = Unprotect(blob);
  if (!plain) return "";
  return std::string(base::AsChars(*plain));
}

Entry* Book::Find(std::string_view id) {
  // Casting away const is permitted because this overload runs on a non-const Book.
  return const_cast<Entry*>(std::as_const(*this).Find(id));
}

const Entry* Book::Find(std::string_view id) const {
  for (const Entry& e : book_.entries) {
    if (e.ID == id) return &e;
  }
  return nullptr;
}

void Book::Save() {
  const std::string text = EncodeBook(book_);
  // If the folder cannot be made, nothing is written. Write errors are discarded, so the in-memory
  // entries stay as they are until the next Save.
  if (!EnsureDir(dir_)) return;
  (void)WriteFileAtomic(path_, base::AsBytes(text));
}

Book& AddressBook() {
  // Built on the first call with thread-safe static initialization, and then shared by every
  // caller until the program exits.
  static Book book(ConfigDir());
  return book;
}

}  // namespace quillmoor::app
