// Protected data without an operating-system service: AES-256-GCM under a
// 32-byte key kept in a file of the scope. Blob: scope byte ('U' or 'M'),
// 12-byte nonce, ciphertext, 16-byte tag; the scope byte is authenticated.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/protect.h"
#include "crypto/gcm.h"
#include "crypto/random.h"

namespace quillmoor::app {
namespace {

using base::Fail;
constexpr size_t kNonceSize = crypto::Aes256Gcm::kNonceSize;
constexpr size_t kTagSize = crypto::Aes256Gcm::kTagSize;

base::Error DpapiError(const std::string& cause) { return base::Error("DPAPI: " + cause); }

// The machine key has a fixed path. The user key goes under XDG_CONFIG_HOME when it is set and
// non-empty, else under HOME/.config, else under /tmp.
std::string KeyPath(Scope scope) {
  if (scope == Scope::kMachine) return "/var/lib/quillmoor/machine-protect.key";
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::string base = xdg && *xdg ? xdg : (home && *home ? std::string(home) + "/.config" : "/tmp");
  return base + "/quillmoor-protect.key";
}

// A single read of 32 bytes: a missing file or a short read is an error, and bytes past the 32nd
// are not looked at.
base::Result<crypto::Aes256Gcm::Key> ReadKey(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(DpapiError(path + ": " + std::strerror(errno)));
  crypto::Aes256Gcm::Key key;
  const ssize_t n = read(fd, key.data(), key.size());
  close(fd);
  if (n != static_cast<ssize_t>(key.size())) return Fail(DpapiError(path + ": chave inválida"));
  return key;
}

// The scope's key, created (0600, folder 0700) on first use.
base::Result<crypto::Aes256Gcm::Key> ScopeKey(Scope scope, bool create) {
  const std::string path = KeyPath(scope);
  // An existing key is always used. When create is false, a read failure is returned as is, so no
  // key is made.
  if (auto key = ReadKey(path); key || !create) return key;
  std::error_code ec;
  // Errors from creating the folder are ignored; the open below then fails and reports the cause.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  crypto::Aes256Gcm::Key key;
  if (auto st = crypto::RandomBytes(key); !st) return Fail(DpapiError(st.error().Text()));
  // The key goes to a temporary file first and is linked into place, so the key path never holds a
  // partly written key.
  const std::string tmp = path + ".tmp";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(DpapiError(path + ": " + std::strerror(errno)));
  const bool ok = write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  close(fd);
  // Another process may have created it meanwhile: link keeps the first key.
  if (!ok || (link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST)) {
    unlink(tmp.c_str());
    return Fail(DpapiError(path + ": " + std::strerror(errno)));
  }
  // On success or EEXIST the temporary name is dropped and the key file stays.
  unlink(tmp.c_str());
  // The key is read back from the path, so a key another process linked first wins over the one
  // just generated.
  return ReadKey(path);
}

uint8_t ScopeByte(Scope s) { return s == Scope::kMachine ? 'M' : 'U'; }

}  // namespace

base::Result<base::Bytes> ProtectIn(Scope scope, base::ByteSpan plain) {
  auto key = ScopeKey(scope, /*create=*/true);
  if (!key) return Fail(key.error());
  auto gcm = crypto::Aes256Gcm::Create(*key);
  if (!gcm) return Fail(DpapiError(gcm.error().Text()));
  // Layout: scope byte, nonce, ciphertext, tag. A 22-byte input gives 1 + 12 + 22 + 16 = 51 bytes.
  base::Bytes blob(1 + kNonceSize + plain.size() + kTagSize);
  blob[0] = ScopeByte(scope);
  crypto::Aes256Gcm::Nonce nonce;
  if (auto st = crypto::RandomBytes(nonce); !st) return Fail(DpapiError(st.error().Text()));
  std::copy(nonce.begin(), nonce.end(), blob.begin() + 1);
  // Seal writes the ciphertext here, at the same length as the plain text, and writes the tag into
  // the last 16 bytes.
  auto body = base::MutableByteSpan(blob).subspan(1 + kNonceSize, plain.size());
  auto tag = base::MutableByteSpan(blob).last(kTagSize);
  // The scope byte is passed as associated data, so changing 'U' to 'M' makes Open fail.
  if (auto st = gcm->Seal(nonce, base::ByteSpan(blob).first(1), plain, body,
                          crypto::Aes256Gcm::Tag(tag.data(), kTagSize));
      !st) {
    return Fail(DpapiError(st.error().Text()));
  }
  return blob;
}

base::Result<base::Bytes> Unprotect(base::ByteSpan blob) {
  // The minimum is 29 bytes (1 + 12 + 16), which is exactly the blob of an empty plain text.
  if (blob.size() < 1 + kNonceSize + kTagSize || (blob[0] != 'U' && blob[0] != 'M')) {
    return Fail(DpapiError("dados protegidos inválidos"));
  }
  // With create false, a missing key file makes the call fail instead of creating a key that could
  // not open the blob.
  auto key = ScopeKey(blob[0] == 'M' ? Scope::kMachine : Scope::kUser, /*create=*/false);
  if (!key) return Fail(key.error());
  auto gcm = crypto::Aes256Gcm::Create(*key);
  if (!gcm) return Fail(DpapiError(gcm.error().Text()));
  crypto::Aes256Gcm::Nonce nonce;
  std::copy_n(blob.begin() + 1, kNonceSize, nonce.begin());
  // The buffer starts out holding the ciphertext, and Open decrypts it in place.
  base::Bytes plain(blob.begin() + 1 + kNonceSize, blob.end() - kTagSize);
  const auto tag = blob.last(kTagSize);
  if (auto st = gcm->Open(nonce, blob.first(1), plain, crypto::Aes256Gcm::ConstTag(tag.data(), kTagSize));
      !st) {
    // Every authentication failure gets the same fixed message, whether the cause is a wrong key
    // or altered bytes.
    return Fail(DpapiError("dados protegidos não podem ser abertos"));
  }
  return plain;
}

}  // namespace quillmoor::app
