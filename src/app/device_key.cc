/*
 * Loads this installation's Ed25519 key from a folder, creating it if needed. ReadSeed first tries
 * the file as a protected blob and then as Base64 text of the seed; text that decodes is rewritten
 * in protected form. When neither reading works, LoadDeviceKey draws a fresh random seed and
 * writes it protected before deriving the key. Seed buffers are wiped once the key is derived.
 */
#include "app/device_key.h"

#include <algorithm>
#include <optional>

#include "app/config_dir.h"
#include "app/protect.h"
#include "crypto/random.h"

namespace quillmoor::app {
namespace {

std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return "";
  // The length runs from the first to the last non-blank character inclusive: for "  ab\n" first
  // is 2 and last is 3, giving 2 characters.
  return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

// The seed stored in `file`, or nullopt; a Base64 file is rewritten protected.
std::optional<crypto::Ed25519Seed> ReadSeed(const std::string& path) {
  auto file = ReadSmallFile(path, 64 * 1024);
  if (!file) return std::nullopt;
  crypto::Ed25519Seed seed;
  // A blob that opens but does not hold exactly a seed's size is not taken; the Base64 reading is
  // tried next.
  if (auto plain = Unprotect(*file); plain && plain->size() == seed.size()) {
    std::copy(plain->begin(), plain->end(), seed.begin());
    crypto::Wipe(*plain);
    return seed;
  }
  base::Bytes decoded;
  if (!base::Base64Decode(Trim(base::AsChars(*file)), decoded) || decoded.size() != seed.size()) {
    return std::nullopt;
  }
  std::copy(decoded.begin(), decoded.end(), seed.begin());
  // A failed rewrite is ignored: the decoded seed is still returned, and the Base64 file stays as
  // it was.
  if (auto blob = Protect(decoded)) (void)WriteFileAtomic(path, *blob);
  crypto::Wipe(decoded);
  return seed;
}

}  // namespace

base::Result<crypto::Ed25519PrivateKey> LoadDeviceKey(const std::string& dir) {
  if (auto st = EnsureDir(dir); !st) return base::Fail(st.error());
  const std::string path = FileIn(dir, "device.key");
  std::optional<crypto::Ed25519Seed> seed = ReadSeed(path);
  // A missing, unreadable or unusable file leads to a new key, which overwrites whatever the file
  // held.
  if (!seed) {
    seed.emplace();
    if (auto st = crypto::RandomBytes(*seed); !st) return base::Fail(st.error());
    auto blob = Protect(*seed);
    if (!blob) return base::Fail(blob.error());
    if (auto st = WriteFileAtomic(path, *blob); !st) return base::Fail(st.error());
  }
  auto key = crypto::Ed25519FromSeed(*seed);
  crypto::Wipe(*seed);
  return key;
}

}  // namespace quillmoor::app
