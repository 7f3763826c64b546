/*
 * Finds the program's configuration folder and provides small file helpers that take UTF-8 paths,
 * converting them with PathFromUtf8 and back with Utf8OfPath. WriteFileAtomic and ReadSmallFile
 * report failures as base::Status or base::Result, with the path in the message. RemoveFile and
 * FileExists use std::error_code overloads, so they do not throw.
 */
#include "app/config_dir.h"

#include <filesystem>
#include <fstream>

#include "app/modes.h"
#include "base/utf8_path.h"
#include "config/env.h"
#include "config/settings.h"

namespace quillmoor::app {

namespace fs = std::filesystem;
using base::PathFromUtf8;
using base::Utf8OfPath;

std::string ConfigDir() {
  if (MachineMode) {
    if (const std::string pd = config::GetEnv("ProgramData"); !pd.empty()) {
      return Utf8OfPath(PathFromUtf8(pd) / "Quillmoor");
    }
  }
  std::string base = UserConfigBase();
  if (base.empty()) {
    std::error_code ec;
    // The error_code overload does not throw when no temporary folder can be found.
    base = Utf8OfPath(fs::temp_directory_path(ec));
  }
  const std::string profile = config::Profile();
  return FileIn(base, profile.empty() ? "Quillmoor" : "Quillmoor-" + profile);
}

std::string FileIn(const std::string& dir, std::string_view name) {
  return Utf8OfPath(PathFromUtf8(dir) / PathFromUtf8(name));
}

base::Status WriteFileAtomic(const std::string& path, base::ByteSpan data) {
  const fs::path target = PathFromUtf8(path);
  const fs::path tmp = PathFromUtf8(path + ".tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return base::Fail("não foi possível gravar " + path + ".tmp");
    std::error_code ec;
    // The mode is narrowed to owner read and write before any data is written; a failure to change
    // it is ignored.
    fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out.flush()) return base::Fail("não foi possível gravar " + path + ".tmp");
  }
  std::error_code ec;
  // rename replaces the target in one step, so readers see either the old text or the new one.
  fs::rename(tmp, target, ec);
  if (ec) {
    // A failed rename leaves no temporary file behind.
    fs::remove(tmp, ec);
    return base::Fail("não foi possível gravar " + path);
  }
  return {};
}

base::Result<base::Bytes> ReadSmallFile(const std::string& path, size_t limit) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) return base::Fail("não foi possível ler " + path);
  base::Bytes data;
  char buf[8192];
  // The loop also runs for the last partial read, whose byte count is only in gcount. With the
  // default limit of 1048576 bytes, a file of exactly that size is returned and one a byte longer
  // is refused.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    data.insert(data.end(), buf, buf + in.gcount());
    if (data.size() > limit) return base::Fail("arquivo grande demais: " + path);
  }
  return data;
}

std::error_code RemoveFile(const std::string& path) {
  std::error_code ec;
  fs::remove(PathFromUtf8(path), ec);
  return ec;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  // Any error while checking counts as absent.
  return fs::exists(PathFromUtf8(path), ec);
}

}  // namespace quillmoor::app
