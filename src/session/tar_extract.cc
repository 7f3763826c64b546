#include "session/tar_extract.h"

#include <chrono>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "session/file_io.h"
#include "session/file_names.h"
#include "session/tar_reader.h"

namespace quillmoor::session {

namespace fs = std::filesystem;

namespace {

class Extractor {
 public:
  explicit Extractor(const fs::path& dest) : dest_(dest) {}

  base::Result<fs::path> Run(base::Stream& src);

 private:
  base::Result<fs::path> Target(const std::vector<std::string>& parts);
  base::Status WriteFile(TarReader& r, const TarHeader& h, const fs::path& target);

  fs::path dest_;
  std::map<std::string, std::string> free_names_;  // top-level element -> name used
  fs::path first_;
};

base::Result<fs::path> Extractor::Target(const std::vector<std::string>& parts) {
  auto [it, fresh] = free_names_.try_emplace(parts[0]);
  if (fresh) it->second = base::Utf8OfPath(UniquePath(dest_, SafeName(parts[0])).filename());
  fs::path target = dest_ / base::PathFromUtf8(it->second);
  if (first_.empty()) first_ = target;
  for (size_t i = 1; i < parts.size(); ++i) target /= base::PathFromUtf8(SafeName(parts[i]));
  return target;
}

void SetMTime(const fs::path& p, int64_t unix_seconds) {
  using namespace std::chrono;
  std::error_code ec;
  auto sys = sys_seconds(seconds(unix_seconds));
  fs::last_write_time(SysPath(p), file_clock::from_sys(sys), ec);
}

base::Status Extractor::WriteFile(TarReader& r, const TarHeader& h, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(SysPath(target.parent_path()), ec);
  if (ec) return base::Fail(FsError(ec, "mkdir " + base::Utf8OfPath(target.parent_path())));
  auto f = OpenFile(target, "wb");
  if (!f) return base::Fail(f.error());
  base::Status st = CopyToFile(r, f->get(), h.size);
  int close_rc = std::fclose(f->release());
  if (st && close_rc != 0)
    st = base::Fail("close " + base::Utf8OfPath(target) + ": erro de escrita");
  if (!st) {
    // A file cut short (sender gone, disk full) is not left looking complete;
    // the entries before it stay.
    fs::remove(SysPath(target), ec);
    return st;
  }
  SetMTime(target, h.mtime);
  return {};
}

base::Result<fs::path> Extractor::Run(base::Stream& src) {
  TarReader r(src);
  for (;;) {
    auto next = r.Next();
    if (!next) return base::Fail(next.error());
    if (!*next) return first_;
    const TarHeader& h = **next;
    auto parts = ArchiveNameElements(h.name);
    if (!parts) return base::Fail(parts.error());
    if (h.type != '0' && h.type != '5') continue;
    auto target = Target(*parts);
    if (!target) return base::Fail(target.error());
    if (h.type == '5') {
      std::error_code ec;
      fs::create_directories(SysPath(*target), ec);
      if (ec) return base::Fail(FsError(ec, "mkdir " + base::Utf8OfPath(*target)));
      continue;
    }
    if (auto st = WriteFile(r, h, *target); !st) return base::Fail(st.error());
  }
}

}  // namespace

base::Result<fs::path> ExtractTar(base::Stream& src, const fs::path& dest) {
  return Extractor(dest).Run(src);
}

}  // namespace quillmoor::session
