/*
 * Produces a copy of the program that carries one server's settings. BrandFile encodes the
 * settings into a block, reads the input executable whole with ReadWhole, and has BrandImage
 * overwrite the single existing block in a copy of the bytes. It then writes the result through
 * ReplaceFile, which uses a temporary file and a rename. DefaultBrandAddress chooses the address
 * for the block: it keeps a named listen host and puts this machine's name in place of a wildcard.
 * Failures come back as base::Result values that carry the path and the strerror text.
 */
#include "server/brand.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "base/net.h"

namespace quillmoor::server {

const base::Error ErrBrandNoBlock = base::Error::Fixed(
    "o executável não tem bloco de configuração do servidor (versão antiga ou outro programa)");
const base::Error ErrBrandManyBlocks =
    base::Error::Fixed("o executável tem mais de um bloco de configuração do servidor");

namespace {

using base::Fail;

// Must run right after the failing call, before anything else can overwrite errno.
std::string Errno(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Closes a descriptor on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

base::Result<base::Bytes> ReadWhole(const std::string& path) {
  Fd f{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return Fail(Errno("não foi possível abrir", path));
  struct stat st {};
  if (fstat(f.fd, &st) != 0) return Fail(Errno("não foi possível ler", path));
  if (!S_ISREG(st.st_mode)) return Fail("não é um arquivo comum: " + path);
  // The size is checked against the limit before the buffer is allocated, so an oversized file
  // costs no memory.
  if (static_cast<uint64_t>(st.st_size) > kMaxBrandInput) return Fail("arquivo grande demais: " + path);
  base::Bytes data(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = read(f.fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Errno("não foi possível ler", path));
    // read returning 0 before the size reported by fstat is reached means the file shrank between
    // fstat and read.
    if (n == 0) return Fail("o arquivo mudou durante a leitura: " + path);
    got += static_cast<size_t>(n);
  }
  return data;
}

bool WriteAll(int fd, base::ByteSpan data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin forever without progress.
    if (n <= 0) return false;
    data = data.subspan(static_cast<size_t>(n));
  }
  return true;
}

// Writes `data` to a fresh file beside `path`, flushed to disk and executable, and
// renames it to `path`; the temporary file is removed on failure.
base::Status ReplaceFile(const std::string& path, base::ByteSpan data) {
  std::string tmp = path + ".tmp-XXXXXX";
  // mkostemp replaces the six X characters in tmp in place. The temporary file sits in path's own
  // folder, so the rename below replaces path in one step.
  Fd f{mkostemp(tmp.data(), O_CLOEXEC)};
  if (f.fd < 0) return Fail(Errno("não foi possível criar um arquivo temporário para", path));
  // The chain stops at the first failing step, and the fsync comes before the rename. The exchange
  // sets f.fd to -1 so the Fd destructor does not close the descriptor a second time.
  const bool ok = WriteAll(f.fd, data) && fchmod(f.fd, 0755) == 0 && fsync(f.fd) == 0 &&
                  close(std::exchange(f.fd, -1)) == 0 && rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    // The message is built before unlink, which could change errno.
    const std::string err = Errno("não foi possível gravar", path);
    unlink(tmp.c_str());
    return Fail(err);
  }
  return {};
}

// The empty host covers listen addresses such as ":21900".
bool IsWildcard(const std::string& host) { return host.empty() || host == "0.0.0.0" || host == "::"; }

// This machine's name, canonical when the resolver knows it.
base::Result<std::string> MachineName() {
  char name[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer keeps the zeroed last byte as a terminator even when
  // gethostname truncates.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
    return Fail("não foi possível saber o nome desta máquina; informe --address HOST:PORTA");
  }
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  addrinfo* info = nullptr;
  std::string out = name;
  // A resolver failure is not an error here: the plain host name is returned instead.
  if (getaddrinfo(name, nullptr, &hints, &info) == 0) {
    if (info->ai_canonname != nullptr && info->ai_canonname[0] != '\0') out = info->ai_canonname;
    freeaddrinfo(info);
  }
  return out;
}

}  // namespace

base::Result<base::Bytes> BrandImage(base::ByteSpan image, const config::SettingsBlock& block) {
  const std::vector<size_t> found = config::FindSettingsBlocks(image);
  if (found.empty()) return Fail(ErrBrandNoBlock);
  if (found.size() > 1) return Fail(ErrBrandManyBlocks);
  // The existing block is parsed only to prove it intact; whether it was empty or already filled,
  // its content is discarded.
  if (auto old = config::ParseSettingsBlock(image.subspan(found[0])); !old) {
    return Fail(old.error());
  }
  base::Bytes out(image.begin(), image.end());
  // The new block overwrites the old one at the same offset, so the output is exactly as long as
  // the input.
  std::copy(block.begin(), block.end(), out.begin() + static_cast<ptrdiff_t>(found[0]));
  return out;
}

base::Status BrandFile(const std::string& in, const std::string& out,
                       const config::ServerSettings& settings) {
  auto block = config::EncodeSettingsBlock(settings);
  if (!block) return Fail(block.error().Wrap(settings.server));
  auto image = ReadWhole(in);
  if (!image) return Fail(image.error());
  auto branded = BrandImage(*image, *block);
  if (!branded) return Fail(branded.error().Wrap(in));
  return ReplaceFile(out, *branded);
}

base::Result<std::string> DefaultBrandAddress(std::string_view listen) {
  auto hp = base::SplitHostPort(listen);
  if (!hp) return Fail(hp.error());
  if (!IsWildcard(hp->host)) return std::string(listen);
  auto name = MachineName();
  if (!name) return Fail(name.error());
  return *name + ":" + std::to_string(hp->port);
}

}  // namespace quillmoor::server
