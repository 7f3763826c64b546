#pragma once
// Self-update: the hash this program announces, the check of an offered image and
// its installation in place of the running executable E.
//
// Installation never overwrites E: the image is written to E".new", E is renamed to
// E".old" and E".new" to E, so it works while E runs (Windows allows renaming a
// running executable, not overwriting or deleting it). The process keeps running
// from E".old" until it is restarted; CleanupOldExe at the next start removes it.
//
// Threads: every function may be called from any thread; none holds a lock. The
// caller (app::App) makes sure only one ApplyUpdate runs at a time. ApplyUpdate
// blocks for the whole download (up to kUpdateDownloadLimit) and file work.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/bytes.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"

namespace quillmoor::client {
class Client;
}

namespace quillmoor::app {

// Refusals of VerifyUpdate, compared by identity.
extern const base::Error ErrUpdateNotWindows;     // "atualização não é um executável do Windows"
extern const base::Error ErrUpdateOtherServer;    // "atualização gerada para outro servidor; ignorada"
extern const base::Error ErrUpdateOtherAddress;   // "atualização aponta para outro endereço; ignorada"
extern const base::Error ErrUpdateNoKey;  // "atualização ignorada: este programa não tem a chave do servidor embutida"

// The whole download, connection and transfer, must end within this time.
inline constexpr base::Duration kUpdateDownloadLimit = std::chrono::seconds(600);
// Images are downloaded into memory; an offer above this size is refused before
// anything is fetched.
inline constexpr int64_t kMaxUpdateSize = int64_t{512} << 20;

// SHA-256 of the running executable's file, 64 lower-case hex characters; "" when
// the file cannot be found, opened or read.
std::string SelfHash();
// The same for the file at `path`.
std::string SelfHashOf(const std::filesystem::path& path);

// Deletes E".old" and E".new" beside the running executable (or beside `exe`),
// ignoring every error.
void CleanupOldExe();
void CleanupOldExeAt(const std::filesystem::path& exe);

// What an offered image must carry to be installed: the server key's Base64 text
// and the server endpoint text ("host:port") this program trusts.
struct UpdateOrigin {
  std::string key;       // empty: this program installs no update at all
  std::string endpoint;
};

// The texts built into this program, never those of the environment or the
// settings file: an update is accepted only when it was built for the same server.
UpdateOrigin BuiltinOrigin();

// Accepts an image only when it starts with "MZ" and contains both texts of
// `origin`. Without a key text there is nothing to tell a genuine image from any
// other, so every image is refused (ErrUpdateNoKey).
base::Status VerifyUpdate(base::ByteSpan image, const UpdateOrigin& origin = BuiltinOrigin());

// Receives the downloaded bytes in order, in chunks.
using UpdateWriter = std::function<base::Status(base::ByteSpan)>;
// Fetches the image with `hash` and `size` into the writer; the shape of
// Client::DownloadUpdate, which must fail unless exactly `size` bytes with that
// SHA-256 arrived.
using UpdateDownload = std::function<base::Status(const base::ContextPtr& ctx, const std::string& hash,
                                                  int64_t size, const UpdateWriter& write)>;

// Downloads the offered image into memory through `download` (under a context
// limited to kUpdateDownloadLimit, a child of `ctx`), checks it with VerifyUpdate
// against `origin` and installs it as `exe`; an empty `exe` means the running
// executable. Every failure
// leaves E as it was (restored from E".old" when the swap fails half-way) and
// returns the error of the step that failed.
base::Status ApplyUpdate(const UpdateDownload& download, const base::ContextPtr& ctx,
                         const std::string& hash, int64_t size, const std::filesystem::path& exe = {},
                         const UpdateOrigin& origin = BuiltinOrigin());
// The same through the rendezvous client's DownloadUpdate.
base::Status ApplyUpdate(client::Client& client, const base::ContextPtr& ctx, const std::string& hash,
                         int64_t size, const std::filesystem::path& exe = {},
                         const UpdateOrigin& origin = BuiltinOrigin());

// Moves `from` to `to`, replacing a file at `to`.
using RenameFn = std::function<base::Status(const std::filesystem::path& from,
                                            const std::filesystem::path& to)>;
base::Status RenameFile(const std::filesystem::path& from, const std::filesystem::path& to);

// The installation steps of ApplyUpdate on their own: writes `image` to E".new"
// (mode 0755), deletes E".old", renames E to E".old" (failure: E".new" is
// deleted) and E".new" to E (failure: E".old" is renamed back). `rename` is the
// file system's; tests pass one that fails on cue.
base::Status InstallUpdate(const std::filesystem::path& exe, base::ByteSpan image,
                           const RenameFn& rename = RenameFile);

}  // namespace quillmoor::app
