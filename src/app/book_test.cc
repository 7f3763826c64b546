/*
 * Tests the address book in a real folder under the temporary directory. Each case opens a Book
 * whose clock is the fixture's now_, acts on it, and checks both the copies that List and Get
 * return and the agenda.json that was written. Some cases write a file first to see how loading
 * copes with it. Others call EncodeBook directly, use the file helpers of config_dir, or use the
 * password protection of protect.h.
 */
#include "base/testing/file_text.h"
#include "app/book.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/book_json.h"
#include "app/config_dir.h"
#include "app/protect.h"
#include "base/bytes.h"
#include "config/env.h"

namespace quillmoor::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::seconds;

// Whole seconds since the Unix epoch, as a WallTime.
base::WallTime At(int64_t unix_seconds) { return base::WallTime(seconds(unix_seconds)); }

std::string ReadText(const fs::path& p) { return base::testing::ReadFileText(p); }
void WriteText(const fs::path& p, std::string_view text) { base::testing::WriteFileText(p, text); }

// The member names of a JSON object, used to check which optional members a save wrote.
std::set<std::string> Keys(const json& object) {
  std::set<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.insert(k);
  return keys;
}

std::vector<std::string> IDs(const std::vector<Entry>& entries) {
  std::vector<std::string> ids;
  for (const Entry& e : entries) ids.push_back(e.ID);
  return ids;
}

class BookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // One folder per test name, emptied first, so cases never see each other's files or leftovers
    // of an earlier run.
    root_ = fs::temp_directory_path() / ("qm-book-" + std::string(test->name()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Two levels below root_ and not created here, so tests can see the first save create it.
    dir_ = root_ / "cfg" / "Quillmoor";  // created by the first save
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps cleanup from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }

  // A book in dir_ whose clock is now_.
  Book Open() {
    // The lambda reads now_ at each call, so a test moves time by changing now_ between calls.
    // Book cannot be copied; returning the temporary works through guaranteed copy elision.
    return Book(dir_.string(), [this] { return now_; });
  }
  fs::path File() const { return dir_ / "agenda.json"; }
  json FileJson() const { return json::parse(ReadText(File())); }

  fs::path root_, dir_;
  // The 123456789 ns part makes the RFC 3339 round trip prove that nanoseconds survive.
  base::WallTime now_ = At(1700000000) + std::chrono::nanoseconds(123456789);
};

TEST_F(BookTest, FirstTouchWritesOneMinimalEntry) {
  Book book(dir_.string(), [this] { return now_; });
  EXPECT_FALSE(fs::exists(File()));
  // The space and the dash are dropped, so the stored ID is 123456789.
  book.Touch("123 456-789", "");
  EXPECT_EQ(book.Path(), File().string());

  const std::string text = ReadText(File());
  // rfind at position 0 is a prefix test. It checks the two-space indent and that id is the first
  // member of the first entry.
  EXPECT_EQ(text.rfind("{\n  \"entries\": [\n    {\n      \"id\": \"123456789\",", 0), 0u) << text;
  const json file = json::parse(text);
  EXPECT_EQ(Keys(file), std::set<std::string>{"entries"});
  ASSERT_TRUE(file["entries"].is_array());
  ASSERT_EQ(file["entries"].size(), 1u);
  const json& e = file["entries"][0];
  // Host, note and pw are empty, so only these three keys are written.
  EXPECT_EQ(Keys(e), (std::set<std::string>{"id", "name", "last"}));
  EXPECT_EQ(e["id"], "123456789");
  EXPECT_EQ(e["name"], "");
  auto last = base::ParseRFC3339(e["last"].get<std::string>());
  ASSERT_TRUE(last) << e["last"];
  EXPECT_EQ(*last, now_);
  EXPECT_FALSE(fs::exists(dir_ / "agenda.json.tmp"));
#ifndef _WIN32
  // POSIX only: the file is 0600 and the folder the first save created is 0700.
  EXPECT_EQ(fs::status(File()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir_).permissions(), fs::perms::owner_all);
#endif
}

TEST_F(BookTest, EntriesAreNullOnlyWhileTheBookNeverHadOne) {
  // A default BookContents has listed false and encodes entries as null; setting listed alone
  // turns it into an empty array.
  EXPECT_EQ(json::parse(EncodeBook({})), json::parse(R"({"entries": null})"));
  EXPECT_EQ(json::parse(EncodeBook({.listed = true})), json::parse(R"({"entries": []})"));

  Book book = Open();
  // Each of these calls names an unknown ID, so none of them saves and no file appears.
  book.Rename("123456789", "x", "");  // unknown: nothing saved
  book.SavePassword("123456789", "segredo");
  book.Remove("123456789");
  EXPECT_FALSE(fs::exists(File()));
  EXPECT_FALSE(book.Get("123456789"));

  book.Touch("123456789", "PC");
  book.Remove("123456789");
  // Once an entry has existed, the empty book is written as [] and not as null.
  EXPECT_EQ(FileJson(), json::parse(R"({"entries": []})"));
  EXPECT_TRUE(book.List().empty());
  // The ID has no digits, so Touch does nothing.
  book.Touch("no digits", "PC");
  EXPECT_TRUE(book.List().empty());
}

TEST_F(BookTest, TouchNormalisesTheIDButRenameAndRemoveDoNot) {
  Book book = Open();
  book.Touch("123-456-789", "CAIXA-01");
  ASSERT_TRUE(book.Get("123 456 789"));

  // Rename and Remove match the ID exactly, so the spaced form misses and changes nothing.
  book.Rename("123 456 789", "Loja", "nota");
  book.Remove("123 456 789");
  auto e = book.Get("123456789");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Name, "");
  EXPECT_EQ(e->Note, "");

  // Trimming takes off the outer spaces, tab and newline; the no-break space inside the name
  // stays.
  book.Rename("123456789", "  Loja\u00a0centro \t", "\n caixa dos fundos ");
  e = book.Get("123456789");
  EXPECT_EQ(e->Name, "Loja\u00a0centro");
  EXPECT_EQ(e->Note, "caixa dos fundos");
  const json stored = FileJson()["entries"][0];
  EXPECT_EQ(stored["name"], "Loja\u00a0centro");
  EXPECT_EQ(stored["note"], "caixa dos fundos");
  // Host came from the first Touch and survives the Rename.
  EXPECT_EQ(stored["host"], "CAIXA-01");

  // Dots and spaces normalise to the same ID, so no second entry appears.
  book.Touch(" 123.456.789 ", "");
  EXPECT_EQ(book.List().size(), 1u);
  book.Remove("123456789");
  EXPECT_FALSE(book.Get("123456789"));
}

TEST_F(BookTest, TouchUpdatesLastAndKeepsHostWhenTheNameIsEmpty) {
  Book book = Open();
  book.Touch("111222333", "PC-A");
  const base::WallTime first = now_;
  now_ += seconds(60);
  // An empty remote name updates Last but keeps Host.
  book.Touch("111222333", "");
  auto e = book.Get("111222333");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Host, "PC-A");
  EXPECT_EQ(e->Last, first + seconds(60));
  book.Touch("111222333", "PC-B");
  EXPECT_EQ(book.Get("111222333")->Host, "PC-B");
  EXPECT_EQ(FileJson()["entries"][0]["host"], "PC-B");
}

TEST_F(BookTest, ListIsNewestFirstWhileTheFileKeepsItsOrder) {
  Book book = Open();
  for (const char* id : {"100000001", "100000002", "100000003"}) {
    book.Touch(id, "");
    now_ += seconds(1);
  }
  // The IDs were touched one second apart, so List shows them newest first.
  EXPECT_EQ(IDs(book.List()), (std::vector<std::string>{"100000003", "100000002", "100000001"}));
  book.Touch("100000001", "");
  EXPECT_EQ(IDs(book.List()), (std::vector<std::string>{"100000001", "100000003", "100000002"}));

  std::vector<std::string> in_file;
  const json file = FileJson();
  for (const json& e : file["entries"]) in_file.push_back(e["id"]);
  // The file keeps insertion order even after 100000001 moved to the front of List.
  EXPECT_EQ(in_file, (std::vector<std::string>{"100000001", "100000002", "100000003"}));
}

TEST_F(BookTest, EntriesUsedAtTheSameInstantKeepFileOrder) {
  fs::create_directories(dir_);
  // Three spellings of one instant, and one later entry in the middle.
  WriteText(File(), R"({"entries": [
    {"id": "300000003", "name": "", "last": "2024-05-01T12:00:00Z"},
    {"id": "100000001", "name": "", "last": "2024-05-01T09:00:00-03:00"},
    {"id": "900000009", "name": "", "last": "2024-05-01T12:00:01Z"},
    {"id": "200000002", "name": "", "last": "2024-05-01T17:30:00.000+05:30"}
  ]})");
  // 12:00Z, 09:00-03:00 and 17:30+05:30 are the same instant. So after the later 900000009, those
  // three keep their file order.
  Book book = Open();
  EXPECT_EQ(IDs(book.List()),
            (std::vector<std::string>{"900000009", "300000003", "100000001", "200000002"}));
}

TEST_F(BookTest, ReopeningGivesBackEveryField) {
  {
    Book book = Open();
    book.Touch("123456789", "PC-A");
    book.Rename("123456789", "Loja", "fundos");
    book.SavePassword("123456789", "s3nha forte");
    // The second entry is 1.5 s later, so it comes first in List after reopening.
    now_ += std::chrono::milliseconds(1500);
    // \xff is not valid UTF-8, and EncodeBook replaces it; the reopened Host shows it as U+FFFD.
    book.Touch("987654321", "PC\xff");  // a remote name that is not UTF-8
  }
  // The first book has gone out of scope; this one knows only what the file holds.
  Book again = Open();
  const auto list = again.List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ID, "987654321");
  EXPECT_EQ(list[0].Host, "PC\xef\xbf\xbd");
  // Last survives exactly, nanoseconds included.
  EXPECT_EQ(list[0].Last, now_);
  EXPECT_EQ(list[1].ID, "123456789");
  EXPECT_EQ(list[1].Name, "Loja");
  EXPECT_EQ(list[1].Host, "PC-A");
  EXPECT_EQ(list[1].Note, "fundos");
  EXPECT_EQ(again.Password("123 456 789"), "s3nha forte");
}

TEST_F(BookTest, PasswordIsSavedProtectedAndCleared) {
  Book book = Open();
  book.Touch("123456789", "");
  EXPECT_EQ(book.Password("123456789"), "");
  // SavePassword normalises the ID, so the dashed form reaches the entry.
  book.SavePassword("123-456-789", "s3nha");
  EXPECT_EQ(book.Password("123456789"), "s3nha");

  const std::string pw = FileJson()["entries"][0]["pw"];
  // The plain password appears nowhere in the file.
  EXPECT_EQ(ReadText(File()).find("s3nha"), std::string::npos);
  base::Bytes blob;
  // The stored value is Base64 of a blob that Unprotect turns back into the password.
  ASSERT_TRUE(base::Base64Decode(pw, blob)) << pw;
  auto plain = Unprotect(blob);
  ASSERT_TRUE(plain) << plain.error().Text();
  EXPECT_EQ(base::AsChars(*plain), "s3nha");

  book.SavePassword("123456789", "");
  EXPECT_EQ(book.Password("123456789"), "");
  // Clearing the password removes the pw member entirely.
  EXPECT_EQ(Keys(FileJson()["entries"][0]), (std::set<std::string>{"id", "name", "last"}));
  EXPECT_EQ(book.Password("555666777"), "");
}

TEST_F(BookTest, UnreadablePasswordsReadAsEmpty) {
  auto other = ProtectUser(base::AsBytes("ok"));
  ASSERT_TRUE(other);
  base::Bytes tampered = *other;
  // Flipping the last bit of a valid blob makes it fail to unprotect.
  tampered.back() ^= 1;
  const struct {
    const char* name;
    std::string pw;
  } cases[] = {
      {"not Base64", "n\u00e3o \u00e9 base64!"},
      {"Base64 of plain bytes", base::Base64Encode(base::AsBytes("s3nha em claro"))},
      {"tampered blob", base::Base64Encode(tampered)},
  };
  fs::create_directories(dir_);
  for (const auto& c : cases) {
    json file = {{"entries", {{{"id", "123456789"}, {"name", ""}, {"last", "2024-05-01T12:00:00Z"},
                               {"pw", c.pw}}}}};
    WriteText(File(), file.dump());
    Book book = Open();
    ASSERT_TRUE(book.Get("123456789")) << c.name;
    // Get hands out the stored text untouched; only Password tries to read it back.
    EXPECT_EQ(book.Get("123456789")->Password, c.pw) << c.name;
    // Each unreadable form reads as empty.
    EXPECT_EQ(book.Password("123456789"), "") << c.name;
  }
}

TEST_F(BookTest, DamagedFilesGiveWhatCanBeRead) {
  const std::string valid =
      R"({"entries": [{"id": "123456789", "name": "A", "last": "2024-05-01T12:00:00Z"},
                      {"id": "987654321", "name": "B", "last": "2024-05-01T12:00:00Z"}]})";
  // "ontem" is not RFC 3339 and 17 is not text, so both entries keep a zero Last. The other
  // mistyped members stay empty.
  const std::string wrong_types =
      R"({"entries": [{"id": "111222333", "name": 7, "host": ["h"], "note": {}, "pw": false,
                       "last": "ontem"},
                      {"id": "444555666", "name": "ok", "last": 17}]})";
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> ids;  // in List order
  } cases[] = {
      {"empty file", "", {}},
      {"truncated", valid.substr(0, valid.size() / 2), {}},
      {"binary", std::string("\x00\xff\xfe{[", 5), {}},
      {"top level array", "[1, 2]", {}},
      {"top level null", "null", {}},
      {"entries null", R"({"entries": null})", {}},
      {"entries object", R"({"entries": {"id": "123456789"}})", {}},
      {"entries number", R"({"entries": 5})", {}},
      {"valid", valid, {"123456789", "987654321"}},
      {"bad items skipped",
       R"({"entries": [1, "x", null, {"name": "no id"}, {"id": 123456789}, {"id": ""},
                       {"id": "111222333", "last": "2024-05-01T12:00:00Z"}]})",
       {"111222333"}},
      {"wrong member types", wrong_types, {"111222333", "444555666"}},
  };
  for (const auto& c : cases) {
    fs::create_directories(dir_);
    WriteText(File(), c.text);
    Book book = Open();
    EXPECT_EQ(IDs(book.List()), c.ids) << c.name;
    // The book stays usable and its next save is a whole, valid file.
    book.Touch("999888777", "");
    // The count is each case's readable entries plus the new one, so the damaged file has been
    // replaced by a whole one.
    EXPECT_EQ(FileJson()["entries"].size(), c.ids.size() + 1) << c.name;
  }

  WriteText(File(), wrong_types);
  Book book = Open();
  auto e = book.Get("111222333");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Name, "");
  EXPECT_EQ(e->Host, "");
  EXPECT_EQ(e->Note, "");
  EXPECT_EQ(e->Password, "");
  EXPECT_EQ(e->Last, base::WallTime{});
  // There is no name or host, so Label falls back to the grouped ID.
  EXPECT_EQ(e->Label(), "111 222 333");
  EXPECT_EQ(book.Get("444555666")->Name, "ok");
}

TEST_F(BookTest, FailedTemporaryWriteLeavesTheOldFile) {
  Book book = Open();
  book.Touch("111111111", "");
  const std::string before = ReadText(File());
  // A folder with the temporary file's name makes opening that file fail, so every save below
  // fails.
  fs::create_directory(dir_ / "agenda.json.tmp");  // in the way of the temporary file

  book.Touch("222222222", "");
  book.Rename("111111111", "Loja", "");
  // agenda.json still holds only the first entry.
  EXPECT_EQ(ReadText(File()), before);
  EXPECT_EQ(book.List().size(), 2u);  // the change stays in memory

  fs::remove(dir_ / "agenda.json.tmp");
  // The next successful save writes the changes that the failed saves missed.
  book.Touch("333333333", "");
  const json entries = FileJson()["entries"];
  ASSERT_EQ(entries.size(), 3u);
  // In file order 111111111 comes first, carrying the name that was set while saving failed.
  EXPECT_EQ(entries[0]["name"], "Loja");
  EXPECT_EQ(entries[1]["id"], "222222222");
}

TEST(BookEntry, Label) {
  const struct {
    Entry e;
    const char* label;
  } cases[] = {
      {{.ID = "123456789", .Name = "Loja", .Host = "PC"}, "Loja"},
      {{.ID = "123456789", .Host = "PC"}, "PC"},
      {{.ID = "123456789"}, "123 456 789"},
      {{.ID = "12345678"}, "12345678"},
  };
  // An eight-digit ID is shown as it is; a nine-digit one is grouped in threes.
  for (const auto& c : cases) EXPECT_EQ(c.e.Label(), c.label);
}

TEST_F(BookTest, ConcurrentTouchesAllReachTheFile) {
  Book book = Open();
  constexpr int kThreads = 4, kEach = 25;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // IDs of the form 100000000 + t*1000 + i are distinct across threads, 100 in all.
      threads.emplace_back([&book, t] {
        for (int i = 0; i < kEach; ++i) {
          book.Touch(std::to_string(100000000 + t * 1000 + i), "PC");
          (void)book.List();
        }
      });
    }
  }
  // The jthreads were joined at the end of the block above, and every Touch stays in memory.
  EXPECT_EQ(book.List().size(), size_t{kThreads * kEach});
  // A fresh Book reads the file, so the last save held all 100 entries.
  EXPECT_EQ(Open().List().size(), size_t{kThreads * kEach});
}

TEST_F(BookTest, AddressBookLivesInTheConfigurationFolder) {
  std::vector<std::pair<const char*, std::string>> saved;
  // Both variables point at root_, so the user configuration folder resolves under root_ whichever
  // of them the platform reads.
  for (const char* var : {"XDG_CONFIG_HOME", "APPDATA"}) {
    saved.emplace_back(var, config::GetEnv(var));
    config::SetEnv(var, root_.string());
  }
  const std::string dir = ConfigDir();
  Book& book = AddressBook();
  // Repeated calls return the same object.
  EXPECT_EQ(&book, &AddressBook());
  EXPECT_EQ(book.Path(), (fs::path(dir) / "agenda.json").string());
  book.Touch("123456789", "PC");
  EXPECT_TRUE(fs::exists(fs::path(dir) / "agenda.json"));
  // The variables are restored so later tests see the original environment.
  for (const auto& [var, value] : saved) config::SetEnv(var, value);
}

}  // namespace
}  // namespace quillmoor::app
