/*
 * Builds and inspects file trees for the transfer tests. TempDir owns a uniquely named folder that
 * its destructor removes, and WriteText, MakeBigFile and MakeSampleTree fill such folders.
 * SameTree and HasPartFile work from a recursive snapshot that maps each relative name to "<dir>"
 * or the file's contents. SetMTime and RunCommand let tests set times and call outside tools.
 */
#include "session/testing/file_tree.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win/handle.h"
#endif

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "session/file_io.h"
#include "session/file_names.h"

namespace quillmoor::session::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  // The process-wide counter keeps two TempDirs in one run apart even if random_device repeats a
  // value.
  path_ = fs::temp_directory_path() /
          ("qm-files-" + std::to_string(rd()) + "-" + std::to_string(counter++));
  fs::create_directories(path_);
}

TempDir::~TempDir() { RemoveTree(path_); }

void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(SysPath(p.parent_path()));
  // Parent folders are made first, so a deep file takes one call; binary mode keeps Windows from
  // translating newlines.
  std::ofstream(SysPath(p), std::ios::binary) << text;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(SysPath(p), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void MakeBigFile(const fs::path& p, int64_t size) {
  { std::ofstream(SysPath(p), std::ios::binary); }
  fs::resize_file(SysPath(p), static_cast<uintmax_t>(size));
}

void MakeSampleTree(const fs::path& root) {
  fs::path docs = root / "Docs";
  WriteText(docs / "a.txt", "alpha\n");
  fs::create_directories(docs / "empty");
  // Two 120-byte folder names and a 114-byte file name give a name over 100 bytes and a path over
  // 255.
  std::string long_dir(120, 'd'), long_file(110, 'f');
  WriteText(docs / long_dir / long_dir / (long_file + ".bin"), "deep");
  WriteText(docs / fs::path(u8"relatório ç.txt"), "acentos");
  std::string big(300 * 1024, '\0');
  // i*7 + i/1000 gives bytes that do not repeat with a short period, so misplaced blocks change
  // the content.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 1000);
  WriteText(docs / "big.dat", big);
}

namespace {

// Relative name (slashes) -> "<dir>" or the file's contents.
void Snapshot(const fs::path& root, const fs::path& rel, std::map<std::string, std::string>& out) {
  auto names = ListNames(root / rel);
  // An unreadable folder throws instead of looking empty, which could otherwise make two trees
  // compare equal.
  if (!names) throw std::runtime_error(names.error().Text());
  for (const fs::path& name : *names) {
    const fs::path r = rel / name;
    // generic_u8string uses "/" on every platform, so keys from both trees match.
    const std::u8string u = r.generic_u8string();
    const std::string key(u.begin(), u.end());
    std::error_code ec;
    // symlink_status keeps the walk from following a link into a folder outside root.
    fs::file_status st = fs::symlink_status(SysPath(root / r), ec);
    if (ec)
      throw std::runtime_error("cannot examine " + base::Utf8OfPath(root / r) + ": " +
                               ec.message());
    if (fs::is_directory(st)) {
      // The "<dir>" marker keeps empty folders in the comparison and tells a folder from a file.
      out[key] = "<dir>";
      Snapshot(root, r, out);
    } else {
      out[key] = ReadText(root / r);
    }
  }
}

}  // namespace

bool SameTree(const fs::path& a, const fs::path& b) {
  std::map<std::string, std::string> sa, sb;
  Snapshot(a, {}, sa);
  Snapshot(b, {}, sb);
  return sa == sb;
}

bool HasPartFile(const fs::path& root) {
  std::map<std::string, std::string> all;
  Snapshot(root, {}, all);
  for (const auto& [name, _] : all) {
    // Tested on the full relative name, so a part file at any depth counts.
    if (name.ends_with(kPartSuffix)) return true;
  }
  return false;
}

void SetMTime(const fs::path& p, fs::file_time_type t) {
#ifdef _WIN32
  // FILETIME counts 100 ns from 1601; the Unix epoch is 11644473600 s later.
  auto since_unix = std::chrono::file_clock::to_sys(t).time_since_epoch();
  // For example, Unix time 0 gives 116444736000000000 ticks.
  int64_t ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since_unix).count() / 100 +
                  int64_t{116444736000000000};
  FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  const base::win::UniqueHandle h = base::win::OwnHandle(
      CreateFileW(SysPath(p).c_str(), FILE_WRITE_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) throw std::runtime_error("cannot open " + base::Utf8OfPath(p));
  // The null creation and access times are left unchanged.
  if (!SetFileTime(h.get(), nullptr, nullptr, &ft)) throw std::runtime_error("cannot set the time of " + base::Utf8OfPath(p));
#else
  fs::last_write_time(p, t);
#endif
}

int RunCommand(const std::string& command) {
  // Passes std::system's value through unchanged; callers here only compare it with 0.
  int rc = std::system(command.c_str());
  return rc;
}

}  // namespace quillmoor::session::testing
