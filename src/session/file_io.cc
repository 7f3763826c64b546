#include "session/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "session/file_names.h"

namespace quillmoor::session {

namespace fs = std::filesystem;

const base::Error ErrAccessDenied = base::Error::Fixed("acesso negado");
const base::Error ErrNotFound = base::Error::Fixed("não encontrado");

base::Error FsError(const std::error_code& ec, std::string_view what) {
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) {
    return ErrAccessDenied.Wrap(what);
  }
  if (ec == std::errc::no_such_file_or_directory) return ErrNotFound.Wrap(what);
  return base::Error(std::string(what) + ": " + ec.message());
}

std::string FriendlyText(const base::Error& e) {
  if (e.Is(ErrAccessDenied)) return ErrAccessDenied.Text();
  if (e.Is(ErrNotFound)) return ErrNotFound.Text();
  return e.Text();
}

namespace {

// True when a progress report is due now (first call, or 100 ms since the last).
bool Due(bool& reported, base::TimePoint& last) {
  base::TimePoint now = base::Now();
  if (reported && now - last <= kProgressInterval) return false;
  reported = true;
  last = now;
  return true;
}

}  // namespace

base::Result<size_t> ProgressReader::Read(base::MutableByteSpan p) {
  auto r = inner_.Read(p);
  if (r) done_ += static_cast<int64_t>(*r);
  if (Due(reported_, last_)) Report();
  return r;
}

base::Result<size_t> ProgressWriter::Write(base::ByteSpan p) {
  auto r = inner_.Write(p);
  if (r) done_ += static_cast<int64_t>(*r);
  if (!r || Due(reported_, last_)) Report();
  return r;
}

base::Status CopyToFile(base::Stream& src, std::FILE* out, int64_t n) {
  std::vector<uint8_t> buf(std::min<int64_t>(std::max<int64_t>(n, 1), kTransferBufferSize));
  while (n > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(n, buf.size()));
    auto r = src.Read({buf.data(), want});
    if (!r) {
      if (r.error().Is(base::ErrEOF)) return base::Fail(base::ErrUnexpectedEOF);
      return base::Fail(r.error());
    }
    if (std::fwrite(buf.data(), 1, *r, out) != *r) {
      return base::Fail(FsError(std::error_code(errno, std::generic_category()), "write"));
    }
    n -= static_cast<int64_t>(*r);
  }
  return {};
}

base::Status SendFileBytes(std::FILE* in, const fs::path& path, int64_t n, base::Stream& dst) {
  std::vector<uint8_t> buf(std::min<int64_t>(std::max<int64_t>(n, 1), kTransferBufferSize));
  while (n > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(n, buf.size()));
    size_t got = std::fread(buf.data(), 1, want, in);
    if (got == 0) {
      return base::Fail(std::ferror(in) ? "read " + base::Utf8OfPath(path) + ": erro de leitura"
                                        : "read " + base::Utf8OfPath(path) + ": arquivo encolheu");
    }
    if (auto st = base::WriteAll(dst, {buf.data(), got}); !st) return st;
    n -= static_cast<int64_t>(got);
  }
  return {};
}

namespace {

// The partial files this process is writing. A partial file found in a folder and
// not listed here was left by a transfer that died with its process.
class PartsInUse {
 public:
  static PartsInUse& Get() {
    static PartsInUse parts;
    return parts;
  }
  void Add(const fs::path& p) {
    std::lock_guard lock(mu_);
    paths_.insert(p);
  }
  void Remove(const fs::path& p) {
    std::lock_guard lock(mu_);
    if (auto it = paths_.find(p); it != paths_.end()) paths_.erase(it);
  }
  // Removes `p` unless a transfer of this process writes it; under the lock, so
  // that no transfer starts on it in between.
  void RemoveUnused(const fs::path& p) {
    std::lock_guard lock(mu_);
    std::error_code ec;
    if (!paths_.contains(p)) fs::remove(SysPath(p), ec);
  }

 private:
  std::mutex mu_;
  std::multiset<fs::path> paths_;  // two transfers may pick the same free name
};

// Lists a partial file as in use for its lifetime.
class PartInUse {
 public:
  explicit PartInUse(fs::path p) : p_(std::move(p)) { PartsInUse::Get().Add(p_); }
  ~PartInUse() { PartsInUse::Get().Remove(p_); }
  PartInUse(const PartInUse&) = delete;
  PartInUse& operator=(const PartInUse&) = delete;

 private:
  const fs::path p_;
};

bool IsPartName(const fs::path& name) {
  const std::string n = base::Utf8OfPath(name);
  const std::string_view suffix = kPartSuffix;
  return n.size() > suffix.size() && n.ends_with(suffix);
}

}  // namespace

void RemoveStaleParts(const fs::path& folder) {
  auto names = ListNames(folder);
  if (!names) return;
  for (const fs::path& name : *names) {
    if (!IsPartName(name)) continue;
    const fs::path p = folder / name;
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(SysPath(p), ec))) PartsInUse::Get().RemoveUnused(p);
  }
}

base::Result<fs::path> ReceiveFile(base::Stream& src, const fs::path& folder,
                                   const std::string& name, int64_t size) {
  if (size < 0) return base::Fail("tamanho inválido");
  fs::path target = UniquePath(folder, SafeName(name));
  fs::path part = target;
  part += kPartSuffix;
  const PartInUse in_use(part);
  auto f = OpenFile(part, "wb");
  if (!f) return base::Fail(f.error());
  base::Status st = CopyToFile(src, f->get(), size);
  int close_rc = std::fclose(f->release());
  if (st && close_rc != 0) {
    st = base::Fail(FsError(std::error_code(errno, std::generic_category()), "close"));
  }
  std::error_code ec;
  if (!st) {
    fs::remove(SysPath(part), ec);
    return base::Fail(st.error());
  }
  fs::rename(SysPath(part), SysPath(target), ec);
  if (ec) {
    std::error_code ignored;  // the rename's error is the one to report
    fs::remove(SysPath(part), ignored);
    return base::Fail(FsError(ec, "rename " + base::Utf8OfPath(target)));
  }
  return target;
}

namespace {

// The names in `dir`; none when it cannot be read.
std::vector<fs::path> Children(const fs::path& dir) {
  auto names = ListNames(dir);
  return names ? std::move(*names) : std::vector<fs::path>();
}

// The walks go folder by folder, each path passed through SysPath, so that a
// short folder with long paths beneath it is walked whole on Windows too.
int64_t DirSizeAt(const fs::path& dir, int depth) {
  if (depth > kMaxTreeDepth) return 0;
  int64_t total = 0;
  for (const fs::path& name : Children(dir)) {
    const fs::path child = dir / name;
    std::error_code ec;
    fs::file_status st = fs::symlink_status(SysPath(child), ec);
    if (ec) continue;
    if (fs::is_directory(st)) {
      total += DirSizeAt(child, depth + 1);
    } else if (fs::is_regular_file(st)) {
      auto sz = fs::file_size(SysPath(child), ec);
      if (!ec) total += static_cast<int64_t>(sz);
    }
  }
  return total;
}

void RemoveTreeAt(const fs::path& p, int depth) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(SysPath(p), ec);
  if (ec) return;
  if (fs::is_directory(st) && depth <= kMaxTreeDepth) {
    for (const fs::path& name : Children(p)) RemoveTreeAt(p / name, depth + 1);
  }
  fs::remove(SysPath(p), ec);
}

}  // namespace

int64_t DirSize(const fs::path& folder) { return DirSizeAt(folder, 0); }

void RemoveTree(const fs::path& p) { RemoveTreeAt(p, 0); }

}  // namespace quillmoor::session
