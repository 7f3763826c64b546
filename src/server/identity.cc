#include "server/identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "crypto/random.h"

namespace quillmoor::server {
namespace {

using base::Fail;

constexpr size_t kMaxIdentityFile = 256;

std::string Errno(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t start = 0;
  while (start < s.size() && std::isspace(static_cast<unsigned char>(s[start]))) ++start;
  return s.substr(start);
}

}  // namespace

base::Result<crypto::Ed25519PrivateKey> CreateIdentityFile(const std::string& path) {
  crypto::Ed25519Seed seed;
  if (auto st = crypto::RandomBytes(seed); !st) return Fail(st.error());
  auto key = crypto::Ed25519FromSeed(seed);
  if (!key) return Fail(key.error());
  const std::string text = base::Base64Encode(seed) + "\n";
  crypto::Wipe(seed);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(Errno("não foi possível criar", path));
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = close(fd) == 0;
  if (!ok || !closed) {
    unlink(path.c_str());
    return Fail(Errno("não foi possível gravar", path));
  }
  return *key;
}

base::Result<crypto::Ed25519PrivateKey> LoadIdentityFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(Errno("identidade do servidor ilegível", path));
  struct stat st {};
  if (fstat(fd, &st) != 0 || (st.st_mode & 077) != 0) {
    close(fd);
    return Fail("identidade do servidor acessível a outros usuários (use chmod 600): " + path);
  }
  std::string text(kMaxIdentityFile, '\0');
  const ssize_t n = read(fd, text.data(), text.size());
  close(fd);
  if (n < 0) return Fail(Errno("identidade do servidor ilegível", path));
  text.resize(static_cast<size_t>(n));
  base::Bytes seed_bytes;
  if (!base::Base64Decode(Trim(text), seed_bytes) || seed_bytes.size() != 32) {
    return Fail("identidade do servidor inválida: " + path);
  }
  crypto::Ed25519Seed seed;
  std::memcpy(seed.data(), seed_bytes.data(), seed.size());
  crypto::Wipe(seed_bytes);
  auto key = crypto::Ed25519FromSeed(seed);
  crypto::Wipe(seed);
  return key;
}

std::string PublicKeyText(const crypto::Ed25519PrivateKey& key) {
  return base::Base64Encode(crypto::Ed25519PublicOf(key));
}

}  // namespace quillmoor::server
