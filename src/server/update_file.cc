/*
 * Copies an update file into an anonymous in-memory file while hashing it, so the bytes served
 * later are the same bytes that were hashed. LoadUpdateFile reads the source in 64 KiB chunks,
 * feeds each chunk to a SHA-256 hasher and writes it to a memfd through WriteAll. The returned
 * UpdateFile's path names that memfd under /proc/self/fd, and its shared UpdateSnapshot closes the
 * descriptor once its last holder is gone.
 */
#include "server/update_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "crypto/sha256.h"

namespace quillmoor::server {

// An anonymous in-memory file, reachable by path through /proc while it is open.
struct UpdateSnapshot {
  explicit UpdateSnapshot(int f) : fd(f) {}
  ~UpdateSnapshot() { ::close(fd); }
  UpdateSnapshot(const UpdateSnapshot&) = delete;
  UpdateSnapshot& operator=(const UpdateSnapshot&) = delete;

  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd); }
  const int fd;
};

namespace {

base::Status WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    // A write interrupted by a signal is retried; a short write advances the pointer and loops for
    // the rest.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return base::Fail(std::string(std::strerror(errno)));
    data += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

}  // namespace

base::Result<UpdateFile> LoadUpdateFile(const std::string& source) {
  std::ifstream in(source, std::ios::binary);
  if (!in) return base::Fail("arquivo de atualização ilegível: " + source);
  const int fd = ::memfd_create("quillmoor-update", MFD_CLOEXEC);
  if (fd < 0) {
    return base::Fail("não foi possível copiar o arquivo de atualização: " + std::string(std::strerror(errno)));
  }
  // The descriptor is owned from here on, so every failed return below closes it.
  auto snapshot = std::make_shared<const UpdateSnapshot>(fd);
  crypto::Sha256Hasher hasher;
  std::vector<char> buf(1 << 16);
  int64_t size = 0;
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto n = in.gcount();
    // gcount is 0 only when nothing was read, so a short last chunk is still kept: a 70000-byte
    // file gives 65536 bytes, then 4464.
    if (n <= 0) break;
    hasher.Update({reinterpret_cast<const uint8_t*>(buf.data()), static_cast<size_t>(n)});
    if (auto st = WriteAll(fd, buf.data(), static_cast<size_t>(n)); !st) {
      return base::Fail("não foi possível copiar o arquivo de atualização: " + st.error().Text());
    }
    size += n;
  }
  if (in.bad()) return base::Fail("erro ao ler o arquivo de atualização: " + source);
  if (size == 0) return base::Fail("arquivo de atualização vazio: " + source);
  const auto digest = hasher.Final();
  return UpdateFile{snapshot->Path(), source, base::HexEncode(digest), size, std::move(snapshot)};
}

}  // namespace quillmoor::server
