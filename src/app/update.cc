/*
 * Hashes the executable's own file, checks an offered image and swaps it in beside the executable.
 * ApplyUpdate resolves the target, downloads into memory through DownloadImage, which enforces the
 * announced size, runs VerifyUpdate, and only then lets InstallUpdate touch files, so a refused or
 * failed download writes nothing. InstallUpdate takes its rename step as a parameter, RenameFile
 * by default. The ".new" and ".old" names from WithSuffix are the same ones CleanupOldExeAt
 * deletes.
 */
#include "app/update.h"

#include <fstream>
#include <system_error>
#include <vector>

#include "base/utf8_path.h"
#include "client/client.h"
#include "config/exe_path.h"
#include "config/settings.h"
#include "crypto/sha256.h"

namespace quillmoor::app {

namespace fs = std::filesystem;

const base::Error ErrUpdateNotWindows = base::Error::Fixed("atualização não é um executável do Windows");
const base::Error ErrUpdateOtherServer =
    base::Error::Fixed("atualização gerada para outro servidor; ignorada");
const base::Error ErrUpdateOtherAddress =
    base::Error::Fixed("atualização aponta para outro endereço; ignorada");
const base::Error ErrUpdateNoKey =
    base::Error::Fixed("atualização ignorada: este programa não tem a chave do servidor embutida");

namespace {

// Appends to the whole file name, so "quillmoor-qs.exe" becomes "quillmoor-qs.exe.new";
// replace_extension would drop ".exe" instead.
fs::path WithSuffix(const fs::path& p, const char* suffix) {
  fs::path out = p;
  out += suffix;
  return out;
}

// A plain byte search: the text may sit anywhere in the image, with anything around it.
bool Contains(base::ByteSpan image, std::string_view text) {
  return base::AsChars(image).find(text) != std::string_view::npos;
}

// Writes `image` to `path` with mode 0755; a partly written file is removed.
base::Status WriteImage(const fs::path& path, base::ByteSpan image) {
  std::error_code ec;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
      out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
      // Closing flushes, so a failure of the last buffered write also shows in the check below; a
      // stream that failed to open skips the write and fails there too.
      out.close();
    }
    if (!out) {
      fs::remove(path, ec);
      return base::Fail("não foi possível gravar " + base::Utf8OfPath(path));
    }
  }
  constexpr fs::perms kMode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
  // "replace" sets exactly these bits, whatever the new file was created with.
  fs::permissions(path, kMode, fs::perm_options::replace, ec);
  if (ec) {
    fs::remove(path, ec);
    return base::Fail("não foi possível gravar " + base::Utf8OfPath(path) + ": " + ec.message());
  }
  return {};
}

// The image with exactly `size` bytes, received through `download`.
base::Result<base::Bytes> DownloadImage(const UpdateDownload& download, const base::ContextPtr& ctx,
                                        const std::string& hash, int64_t size) {
  // Checked before anything is fetched or reserved, so an oversized offer costs neither a download
  // nor memory.
  if (size <= 0 || size > kMaxUpdateSize) {
    return base::Fail("tamanho de atualização inaceitável: " + std::to_string(size));
  }
  base::Bytes image;
  image.reserve(static_cast<size_t>(size));
  const auto write = [&](base::ByteSpan chunk) -> base::Status {
    // image never grows past size, so the subtraction cannot wrap; with size 10 and 8 bytes held,
    // a 3-byte chunk is refused since 3 > 2, and the failure is returned to the download.
    if (chunk.size() > static_cast<size_t>(size) - image.size()) {
      return base::Fail("atualização maior que o tamanho anunciado");
    }
    image.insert(image.end(), chunk.begin(), chunk.end());
    return {};
  };
  const base::ContextPtr limited = ctx->WithTimeout(kUpdateDownloadLimit);
  if (auto st = download(limited, hash, size, write); !st) return base::Fail(st.error());
  // A download that reports success after fewer bytes is still refused here.
  if (image.size() != static_cast<size_t>(size)) return base::Fail("atualização incompleta");
  return image;
}

}  // namespace

std::string SelfHashOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  crypto::Sha256Hasher hasher;
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto n = in.gcount();
    // gcount gives the bytes of the last read, including a short final block, which also sets eof
    // and ends the loop.
    if (n <= 0) break;
    hasher.Update({reinterpret_cast<const uint8_t*>(buf.data()), static_cast<size_t>(n)});
  }
  // A read error mid-file yields "" rather than the hash of a prefix.
  if (in.bad()) return "";
  return base::HexEncode(hasher.Final());
}

std::string SelfHash() {
  auto exe = config::ExecutablePath();
  return exe ? SelfHashOf(*exe) : "";
}

void CleanupOldExeAt(const fs::path& exe) {
  std::error_code ec;
  fs::remove(WithSuffix(exe, ".old"), ec);
  fs::remove(WithSuffix(exe, ".new"), ec);
}

void CleanupOldExe() {
  if (auto exe = config::ExecutablePath()) CleanupOldExeAt(*exe);
}

UpdateOrigin BuiltinOrigin() {
  return {std::string(config::BuiltinServerKey()), std::string(config::BuiltinServer())};
}

base::Status VerifyUpdate(base::ByteSpan image, const UpdateOrigin& origin) {
  // The MZ check runs before the key check, so a non-executable is reported as such even when the
  // program has no key.
  if (image.size() < 2 || image[0] != 'M' || image[1] != 'Z') return base::Fail(ErrUpdateNotWindows);
  if (origin.key.empty()) return base::Fail(ErrUpdateNoKey);
  if (!Contains(image, origin.key)) return base::Fail(ErrUpdateOtherServer);
  if (!Contains(image, origin.endpoint)) return base::Fail(ErrUpdateOtherAddress);
  return {};
}

base::Status RenameFile(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) {
    return base::Fail("não foi possível renomear " + base::Utf8OfPath(from) + " para " + base::Utf8OfPath(to) + ": " +
                      ec.message());
  }
  return {};
}

base::Status InstallUpdate(const fs::path& exe, base::ByteSpan image, const RenameFn& rename) {
  const fs::path fresh = WithSuffix(exe, ".new");
  const fs::path old = WithSuffix(exe, ".old");
  if (auto st = WriteImage(fresh, image); !st) return st;
  std::error_code ec;
  // Clears a leftover E".old"; its error is ignored, and an entry that cannot go makes the next
  // rename fail instead.
  fs::remove(old, ec);
  if (auto st = rename(exe, old); !st) {
    fs::remove(fresh, ec);
    return st;
  }
  if (auto st = rename(fresh, exe); !st) {
    // Only with E back in place is the new image of no further use.
    if (rename(old, exe)) fs::remove(fresh, ec);
    return st;
  }
  return {};
}

base::Status ApplyUpdate(const UpdateDownload& download, const base::ContextPtr& ctx,
                         const std::string& hash, int64_t size, const fs::path& exe,
                         const UpdateOrigin& origin) {
  fs::path target = exe;
  // An empty exe is resolved before the download, so failing to find the running executable
  // fetches nothing.
  if (target.empty()) {
    auto running = config::ExecutablePath();
    if (!running) return base::Fail(running.error());
    target = std::move(*running);
  }
  auto image = DownloadImage(download, ctx, hash, size);
  if (!image) return base::Fail(image.error());
  if (auto st = VerifyUpdate(*image, origin); !st) return st;
  return InstallUpdate(target, *image);
}

base::Status ApplyUpdate(client::Client& client, const base::ContextPtr& ctx, const std::string& hash,
                         int64_t size, const fs::path& exe, const UpdateOrigin& origin) {
  // The lambda holds a reference to client and is used only within the call below.
  const UpdateDownload download = [&client](const base::ContextPtr& c, const std::string& h, int64_t n,
                                            const UpdateWriter& write) {
    return client.DownloadUpdate(c, h, n, write);
  };
  return ApplyUpdate(download, ctx, hash, size, exe, origin);
}

}  // namespace quillmoor::app
