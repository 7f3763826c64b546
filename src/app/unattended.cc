/*
 * Keeps the unattended password as a protected blob in a file of a configuration folder. Setting
 * normalises the text, then either removes the file (empty text) or checks its length, protects it
 * and writes it. Reading unprotects the file and turns every failure into "".
 */
#include "app/unattended.h"


#include "app/config_dir.h"
#include "app/password.h"
#include "app/protect.h"
#include "crypto/random.h"

namespace quillmoor::app {

const base::Error ErrPasswordTooShort = base::Error::Fixed("use pelo menos 8 caracteres");

namespace {
std::string FilePath(const std::string& dir) { return FileIn(dir, kUnattendedFile); }
}  // namespace

base::Status SetUnattendedPasswordIn(const std::string& dir, std::string_view text) {
  const std::string pw = NormalizePassword(text);
  if (pw.empty()) {
    if (auto ec = RemoveFile(FilePath(dir))) return base::Fail("unattended.dat: " + ec.message());
    return {};
  }
  // The length is counted in bytes of the normalised text, so a character of several UTF-8 bytes
  // counts more than once.
  if (pw.size() < kPasswordLength) return base::Fail(ErrPasswordTooShort);
  auto blob = Protect(base::AsBytes(pw));
  if (!blob) return base::Fail(blob.error());
  if (auto st = EnsureDir(dir); !st) return st;
  return WriteFileAtomic(FilePath(dir), *blob);
}

base::Status SetUnattendedPassword(std::string_view text) {
  return SetUnattendedPasswordIn(ConfigDir(), text);
}

// Only existence is checked, so this can be true while ReadUnattended returns "".
bool HasUnattended() {
  return FileExists(FilePath(ConfigDir()));
}

std::string ReadUnattended(const std::string& dir) {
  auto blob = ReadSmallFile(FilePath(dir), 64 * 1024);
  if (!blob) return "";
  auto plain = Unprotect(*blob);
  if (!plain) return "";
  std::string pw(base::AsChars(*plain));
  crypto::Wipe(*plain);
  return pw;
}

}  // namespace quillmoor::app
