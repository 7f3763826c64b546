/*
 * Tests OpenSqliteStore and its Store against real database files in a per-test temporary folder:
 * ID format and stability across reopening, uniqueness, held writes reaching the tables, readable
 * errors, file modes, and refusal of damaged databases. Several tests close the store by ending
 * its scope, then read or alter the file directly through the SQLite C API.
 */
#include "server/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace quillmoor::server {
namespace {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and test name keep each test's folder apart; removing it first drops
    // leftovers of an earlier run.
    dir_ = fs::temp_directory_path() /
           ("qm-store-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<Store> Open() {
    auto s = OpenSqliteStore(dir_.string());
    EXPECT_TRUE(s) << (s ? "" : s.error().Text());
    return s ? std::move(*s) : nullptr;
  }

  fs::path dir_;
};

TEST_F(StoreTest, AssignsStableNineDigitIdsAcrossRestarts) {
  std::string first;
  {
    auto store = Open();
    ASSERT_TRUE(store);
    auto id = store->Register("keyA", "PC-A", 100);
    ASSERT_TRUE(id) << id.error().Text();
    ASSERT_EQ(id->size(), 9u);
    EXPECT_NE((*id)[0], '0');
    EXPECT_EQ(id->find_first_not_of("0123456789"), std::string::npos);
    auto again = store->Register("keyA", "PC-A renamed", 200);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *id);
    first = *id;
    // Reopening the same folder below must find the row written here and hand back the same ID.
    ASSERT_TRUE(store->Flush());
  }
  auto store = Open();
  ASSERT_TRUE(store);
  auto reopened = store->Register("keyA", "PC-A", 300);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(*reopened, first);
}

TEST_F(StoreTest, DistinctKeysGetDistinctIds) {
  auto store = Open();
  ASSERT_TRUE(store);
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    auto id = store->Register("key" + std::to_string(i), "", i);
    ASSERT_TRUE(id);
    ids.insert(*id);
  }
  EXPECT_EQ(ids.size(), 200u);
}

TEST_F(StoreTest, RecordsSessionsAndLastSeen) {
  auto store = Open();
  ASSERT_TRUE(store);
  auto id = store->Register("k", "n", 1);
  ASSERT_TRUE(id);
  ASSERT_TRUE(store->Touch(*id, 42));
  ASSERT_TRUE(store->RecordSession({"00ff", *id, 61, "Relay", 43}));
  // No Flush is called: destroying the store is what writes the held Touch and session.
  store.reset();

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "quillmoor-server.db").string().c_str(), &db), SQLITE_OK);
  auto scalar = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
    std::string v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return v;
  };
  // The row was inserted with time 1; the held Touch replaced it with 42.
  EXPECT_EQ(scalar("SELECT last_seen FROM devices"), "42");
  EXPECT_EQ(scalar("SELECT seconds || '|' || path || '|' || token FROM sessions"), "61|Relay|00ff");
  sqlite3_close(db);
}

TEST_F(StoreTest, UnusableFolderOrDatabaseGivesReadableError) {
  // A plain file where the folder would be, so creating dir_/sub fails inside MakeDataDir.
  fs::create_directories(dir_.parent_path());
  std::ofstream(dir_.string()) << "not a folder";
  auto blocked = OpenSqliteStore((dir_ / "sub").string());
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().Text().find("pasta de dados"), std::string::npos);
  fs::remove(dir_);

  fs::create_directories(dir_);
  // 4096 bytes of 'x' are not a SQLite file, so opening fails at the schema step.
  std::ofstream(dir_ / "quillmoor-server.db") << std::string(4096, 'x');
  auto garbage = OpenSqliteStore(dir_.string());
  ASSERT_FALSE(garbage);
  EXPECT_NE(garbage.error().Text().find("banco de dados"), std::string::npos);
}

TEST_F(StoreTest, FolderAndFilesAreForTheOwnerOnly) {
  auto store = Open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Register("k", "n", 1));
  ASSERT_TRUE(store->Flush());
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  EXPECT_EQ(mode(dir_), fs::perms::owner_all);
  // The store is still open after Flush, so the listing includes the -wal and -shm files beside
  // the database.
  for (const auto& entry : fs::directory_iterator(dir_)) {  // the database and its journals
    EXPECT_EQ(mode(entry.path()), fs::perms::owner_read | fs::perms::owner_write) << entry.path();
  }
}

// A database damaged inside is refused with a clear error, never used: it would
// hand out new IDs to devices it forgot.
TEST_F(StoreTest, DamagedDatabaseIsRefused) {
  {
    auto store = Open();
    ASSERT_TRUE(store);
    // New keys are inserted at once, so 500 of them push the file past 8192 bytes and the
    // overwrite at its midpoint hits pages beyond the first. The store closes cleanly here, so the
    // quick check is what must reject the damage.
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(store->Register("key" + std::to_string(i), "PC", i));
  }
  const fs::path db = dir_ / "quillmoor-server.db";
  ASSERT_GT(fs::file_size(db), 8192u);
  {
    std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(fs::file_size(db) / 2));
    const std::string junk(600, '\xA5');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  auto damaged = OpenSqliteStore(dir_.string());
  ASSERT_FALSE(damaged);
  EXPECT_NE(damaged.error().Text().find("danificado"), std::string::npos) << damaged.error().Text();
}

// Runs `sql` on the database file directly.
void Exec(const fs::path& db, const char* sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.string().c_str(), &raw), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(raw, sql, nullptr, nullptr, &err);
  EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(raw);
}

// Indexes that no longer match their table (the two unique indexes of devices
// swapped) are found by the full check, which runs only when the last run left
// its write-ahead log behind; after a clean stop the quick check lets it pass.
TEST_F(StoreTest, TheFullCheckRunsAfterAnUncleanStop) {
  {
    auto store = Open();
    ASSERT_TRUE(store);
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(store->Register("key" + std::to_string(i), "PC", i));
  }
  const fs::path db = dir_ / "quillmoor-server.db";
  // Swaps the root pages of the two autoindexes through writable_schema; each index stays a
  // well-formed b-tree, so only comparing indexes with the table exposes it. The temp table keeps
  // the original values, since the first UPDATE overwrites one the second needs.
  Exec(db,
       "CREATE TEMP TABLE roots AS SELECT name, rootpage FROM sqlite_schema;"
       "PRAGMA writable_schema=ON;"
       "UPDATE sqlite_schema SET rootpage = (SELECT rootpage FROM roots"
       "  WHERE name = 'sqlite_autoindex_devices_2') WHERE name = 'sqlite_autoindex_devices_1';"
       "UPDATE sqlite_schema SET rootpage = (SELECT rootpage FROM roots"
       "  WHERE name = 'sqlite_autoindex_devices_1') WHERE name = 'sqlite_autoindex_devices_2';");
  // The helper's connection was the last one, and its close removed the log, so the next open
  // counts as clean.
  ASSERT_FALSE(fs::exists(db.string() + "-wal"));
  auto clean = OpenSqliteStore(dir_.string());
  EXPECT_TRUE(clean) << "clean stop: quick check only: " << (clean ? "" : clean.error().Text());
  // Replacing the Result destroys the store it held, closing the database before the log below is
  // planted.
  clean = base::Fail("closed");

  // A one-byte log file; its presence alone marks the last run as unclean and selects the full
  // check.
  std::ofstream(db.string() + "-wal").put('\0');  // what a killed server leaves
  auto unclean = OpenSqliteStore(dir_.string());
  ASSERT_FALSE(unclean);
  EXPECT_NE(unclean.error().Text().find("danificado"), std::string::npos) << unclean.error().Text();
}

}  // namespace
}  // namespace quillmoor::server
