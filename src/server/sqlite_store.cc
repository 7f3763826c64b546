/*
 * Implements Store with one SQLite database in WAL mode. OpenSqliteStore prepares the owner-only
 * folder and file, notes whether a write-ahead log was left behind, applies the schema, checks
 * integrity and hands the connection to SqliteStore. Lookups and first registrations go straight
 * to the database. Name updates of known keys, Touch and RecordSession only fill three in-memory
 * buffers. WriteHeld writes those buffers in one transaction when Flush runs, when the buffers
 * reach kMaxHeldWrites entries, or when the store is destroyed.
 */
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <unordered_map>
#include <vector>

#include "server/store.h"

namespace quillmoor::server {
namespace {

using base::Fail;
using base::Result;
using base::Status;

// Consecutive UNIQUE clashes Register tolerates for one key; the range holds 900,000,000 IDs, so a
// clash needs an already crowded table.
constexpr int kMaxIdAttempts = 64;
// Counted over all three buffers together; repeated writes for the same key or ID replace one map
// entry and count once.
constexpr size_t kMaxHeldWrites = 10'000;  // beyond, Flush runs at once

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Runs on every open, and IF NOT EXISTS keeps it idempotent. The UNIQUE on id is what turns an ID
// clash into SQLITE_CONSTRAINT_UNIQUE for Register's retry; sessions has no key, so every record
// is kept.
constexpr const char* kSchema = R"sql(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
CREATE TABLE IF NOT EXISTS devices(
  pub TEXT PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL DEFAULT '',
  last_seen INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS sessions(
  token TEXT NOT NULL,
  reporter TEXT NOT NULL,
  seconds INTEGER NOT NULL,
  path TEXT NOT NULL,
  at INTEGER NOT NULL);
)sql";

// A random nine-digit ID whose first digit is not 0.
std::string RandomDeviceId() {
  static thread_local std::random_device rd;
  std::uniform_int_distribution<uint32_t> dist(100'000'000, 999'999'999);
  return std::to_string(dist(rd));
}

// Not synchronized: the connection is opened with SQLITE_OPEN_NOMUTEX and the buffers are plain
// containers, so one thread at a time must use an instance.
class SqliteStore final : public Store {
 public:
  explicit SqliteStore(Db db) : db_(std::move(db)) {}
  // Writes what is still held; the Status cannot leave a destructor and is discarded, and no
  // checkpoint runs here.
  ~SqliteStore() override { (void)WriteHeld(); }

  Result<std::string> Register(std::string_view pub_key, std::string_view name,
                               int64_t now_unix) override {
    auto existing = FindId(pub_key);
    if (!existing) return Fail(existing.error());
    if (!existing->empty()) {
      // Known key: only the latest name and time per key are kept, e.g. ("PC-A",100) then ("PC-A
      // renamed",200) before a write leaves ("PC-A renamed",200).
      names_[std::string(pub_key)] = {std::string(name), now_unix};
      if (auto st = FlushIfFull(); !st) return Fail(st.error());
      return *existing;
    }
    // New key: inserted at once rather than held, so the ID is in the table before it is returned
    // and any later FindId sees it.
    for (int attempt = 0; attempt < kMaxIdAttempts; ++attempt) {
      const std::string id = RandomDeviceId();
      auto st = Exec("INSERT INTO devices(pub,id,name,last_seen) VALUES(?1,?2,?3,?4)",
                     {pub_key, id, name, now_unix});
      if (st) return id;
      // A UNIQUE violation is taken as an ID already held by another key and retried with a fresh
      // one; any other error ends the call.
      if (sqlite3_extended_errcode(db_.get()) != SQLITE_CONSTRAINT_UNIQUE) {
        return Fail(st.error());
      }
    }
    return Fail("não foi possível atribuir um ID ao dispositivo");
  }

  Result<std::optional<std::string>> IdOf(std::string_view pub_key) override {
    auto id = FindId(pub_key);
    if (!id) return Fail(id.error());
    return id->empty() ? std::optional<std::string>() : std::optional<std::string>(*id);
  }

  Status Touch(std::string_view id, int64_t now_unix) override {
    // Held; only the latest time per ID survives, and an ID with no row makes the later UPDATE
    // match nothing without error.
    touches_[std::string(id)] = now_unix;
    return FlushIfFull();
  }

  Result<std::optional<std::string>> NameOf(std::string_view id) override {
    // Reads the table only, so a name still held in names_ is not visible here until WriteHeld has
    // run.
    auto stmt = Prepare("SELECT name FROM devices WHERE id=?1", {id});
    if (!stmt) return Fail(stmt.error());
    const int rc = sqlite3_step(stmt->get());
    if (rc == SQLITE_DONE) return std::optional<std::string>();
    if (rc != SQLITE_ROW) return Fail(DbError("select"));
    return std::optional<std::string>(
        reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0)));
  }

  Status RecordSession(const SessionRecord& r) override {
    sessions_.push_back(r);
    return FlushIfFull();
  }

  Status Flush() override {
    if (auto st = WriteHeld(); !st) return st;
    if (sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                  nullptr) != SQLITE_OK) {
      return Fail(DbError("checkpoint"));
    }
    return {};
  }

 private:
  // A bound parameter: text or integer.
  struct Param {
    Param(std::string_view s) : text(s), is_text(true) {}
    // Needed beside the string_view overload: a std::string would otherwise need two user-defined
    // conversions to become a Param. Text stays a view, so the argument must outlive the Prepare
    // call.
    Param(const std::string& s) : text(s), is_text(true) {}
    Param(int64_t v) : number(v) {}
    std::string_view text;
    int64_t number = 0;
    bool is_text = false;
  };

  std::string DbError(std::string_view what) const {
    return "banco de dados (" + std::string(what) + "): " + sqlite3_errmsg(db_.get());
  }

  Result<Stmt> Prepare(const char* sql, std::initializer_list<Param> params) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK) {
      return Fail(DbError("prepare"));
    }
    Stmt stmt(raw);
    int index = 1;
    for (const Param& p : params) {
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the views may die once Prepare returns;
      // the explicit length means the text need not end in NUL.
      const int rc = p.is_text ? sqlite3_bind_text(raw, index, p.text.data(),
                                                   static_cast<int>(p.text.size()),
                                                   SQLITE_TRANSIENT)
                               : sqlite3_bind_int64(raw, index, p.number);
      if (rc != SQLITE_OK) return Fail(DbError("bind"));
      ++index;
    }
    return stmt;
  }

  Status Exec(const char* sql, std::initializer_list<Param> params) {
    auto stmt = Prepare(sql, params);
    if (!stmt) return Fail(stmt.error());
    // Any result other than SQLITE_DONE, a returned row included, counts as failure; BEGIN, COMMIT
    // and ROLLBACK go through here too.
    if (sqlite3_step(stmt->get()) != SQLITE_DONE) return Fail(DbError("step"));
    return {};
  }

  // The ID bound to `pub_key`, or "" when the key is new.
  Result<std::string> FindId(std::string_view pub_key) {
    auto stmt = Prepare("SELECT id FROM devices WHERE pub=?1", {pub_key});
    if (!stmt) return Fail(stmt.error());
    const int rc = sqlite3_step(stmt->get());
    if (rc == SQLITE_DONE) return std::string();
    if (rc != SQLITE_ROW) return Fail(DbError("select"));
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0)));
  }

  size_t held() const { return names_.size() + touches_.size() + sessions_.size(); }

  Status FlushIfFull() { return held() >= kMaxHeldWrites ? WriteHeld() : Status{}; }

  // The held-back writes in one transaction; on failure they are dropped (the
  // next ones may succeed), and the error is returned.
  Status WriteHeld() {
    if (held() == 0) return {};
    // Each later statement runs only while st is ok, so after the first failure the loops just
    // skip.
    Status st = Exec("BEGIN", {});
    for (const auto& [pub, n] : names_) {
      if (st) st = Exec("UPDATE devices SET name=?1, last_seen=?2 WHERE pub=?3", {n.name, n.at, pub});
    }
    // Touches run after names, so when both are held for one device the touch time ends up in
    // last_seen, whichever is newer.
    for (const auto& [id, at] : touches_) {
      if (st) st = Exec("UPDATE devices SET last_seen=?1 WHERE id=?2", {at, id});
    }
    for (const SessionRecord& r : sessions_) {
      if (st) {
        st = Exec("INSERT INTO sessions(token,reporter,seconds,path,at) VALUES(?1,?2,?3,?4,?5)",
                  {r.token, r.reporter_id, r.seconds, r.path, r.at_unix});
      }
    }
    // Cleared on both paths before COMMIT or ROLLBACK, so a failed batch is not retried.
    names_.clear();
    touches_.clear();
    sessions_.clear();
    if (!st) {
      (void)Exec("ROLLBACK", {});
      return st;
    }
    return Exec("COMMIT", {});
  }

  struct NameAt {
    std::string name;
    int64_t at;
  };

  Db db_;
  std::unordered_map<std::string, NameAt> names_;   // by public key
  std::unordered_map<std::string, int64_t> touches_;  // by device ID
  std::vector<SessionRecord> sessions_;
};

// The folder, created with mode 0700 when missing.
Status MakeDataDir(const std::string& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  // Missing parents are created too, with default modes; the replace below sets exactly 0700 on
  // the last folder, whatever the umask.
  std::filesystem::create_directories(dir, ec);
  if (!ec) {
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
  }
  if (ec) return Fail("pasta de dados inutilizável (" + dir + "): " + ec.message());
  return {};
}

// The database file, created empty with mode 0600 when missing (SQLite gives its
// journal files the same mode).
Status MakeDbFile(const std::string& path) {
  // No O_TRUNC, so an existing database is kept; the 0600 here applies only on creation and passes
  // through umask, hence the fchmod.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Fail("não foi possível criar o banco de dados " + path);
  const bool ok = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  if (!ok) return Fail("não foi possível proteger o banco de dados " + path);
  return {};
}

// "ok", or the first problem the check reports. The full check (every index
// against its table) reads the whole database: about 13 s for a million devices.
// It runs when the last run did not stop cleanly; otherwise quick_check (pages
// and structure, under a second for the same file) does.
std::string IntegrityProblem(sqlite3* db, bool full) {
  // The (1) limits output to one problem, so the first row is either "ok" or that problem.
  const char* sql = full ? "PRAGMA integrity_check(1)" : "PRAGMA quick_check(1)";
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    return sqlite3_errmsg(db);
  }
  Stmt stmt(raw);
  if (sqlite3_step(raw) != SQLITE_ROW) return sqlite3_errmsg(db);
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
  return text ? text : "?";
}

}  // namespace

Result<std::unique_ptr<Store>> OpenSqliteStore(const std::string& dir) {
  if (auto st = MakeDataDir(dir); !st) return Fail(st.error());
  const std::string path = (std::filesystem::path(dir) / "quillmoor-server.db").string();
  if (auto st = MakeDbFile(path); !st) return Fail(st.error());
  // A clean close checkpoints the write-ahead log and deletes it; one left behind
  // means the last run ended without closing the database.
  std::error_code ec;
  // Probed before opening, since the open and schema step create a -wal themselves. A failed probe
  // counts as clean and gives the quick check.
  const bool unclean = std::filesystem::exists(path + "-wal", ec);
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  // Owned even on failure: sqlite3_open_v2 can return a handle alongside an error, and it must
  // still be closed; raw is null only when no memory was available.
  Db db(raw);
  if (rc != SQLITE_OK) {
    return Fail("não foi possível abrir o banco de dados " + path + ": " +
                (raw ? sqlite3_errmsg(raw) : "sem memória"));
  }
  sqlite3_busy_timeout(db.get(), 2000);
  char* err = nullptr;
  if (sqlite3_exec(db.get(), kSchema, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string text = "banco de dados ilegível " + path + ": " + (err ? err : "?");
    sqlite3_free(err);
    return Fail(std::move(text));
  }
  if (const std::string problem = IntegrityProblem(db.get(), unclean); problem != "ok") {
    return Fail("banco de dados danificado " + path + ": " + problem +
                " (restaure uma cópia; o servidor não o usa assim, pois perderia IDs)");
  }
  return std::unique_ptr<Store>(std::make_unique<SqliteStore>(std::move(db)));
}

}  // namespace quillmoor::server
