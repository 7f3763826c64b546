#pragma once
// Store: what the rendezvous server keeps across restarts — the device ID bound to
// each device public key, the device's name and last-seen time, and one record per
// finished session.
//
// The server calls a Store from its I/O thread; implementations must be quick
// (the embedded SQLite store answers in microseconds). Writes that need no answer
// (Touch, RecordSession, the name of a known device) may be held back and written
// together by the next Flush, which the server calls every second or so. A
// networked database for several server machines would sit behind the same
// interface.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quillmoor::server {

struct SessionRecord {
  std::string token;
  std::string reporter_id;  // device that sent "end"
  int64_t seconds = 0;
  std::string path;  // "Relay", "P2P", "P2P (rede local)"
  int64_t at_unix = 0;
};

class Store {
 public:
  virtual ~Store() = default;

  // The device ID bound to `pub_key` (the Base64 text of the device's Ed25519 public
  // key). The first call for a key assigns a fresh random nine-digit ID that no other
  // key has (first digit not 0); later calls return the same ID. Records `name` and
  // `now_unix` as the device's name and last-seen time.
  virtual base::Result<std::string> Register(std::string_view pub_key, std::string_view name,
                                             int64_t now_unix) = 0;

  // The device ID bound to `pub_key`, or nullopt when the key is new.
  virtual base::Result<std::optional<std::string>> IdOf(std::string_view pub_key) = 0;

  // Updates the last-seen time of a registered device.
  virtual base::Status Touch(std::string_view id, int64_t now_unix) = 0;

  // The last known name of device `id`, or nullopt when no device has that ID.
  virtual base::Result<std::optional<std::string>> NameOf(std::string_view id) = 0;

  virtual base::Status RecordSession(const SessionRecord& record) = 0;

  // Writes what was held back, in one transaction, and makes everything written so
  // far durable.
  virtual base::Status Flush() = 0;
};

// Opens (creating when needed, the folder with mode 0700 and the files with 0600)
// the SQLite store in `dir`/quillmoor-server.db, in WAL mode. Fails with a readable
// error when the folder or database cannot be used, or when the database fails its
// integrity check (a damaged database is never used: it would forget IDs).
base::Result<std::unique_ptr<Store>> OpenSqliteStore(const std::string& dir);

}  // namespace quillmoor::server
