/*
 * Walks a folder depth first and streams it as a tar archive. WriteTar picks the top-level name,
 * and WriteEntry and WalkFolder call each other to emit a folder's header followed by its children
 * in sorted order. WriteFileEntry emits the header, bytes and padding of each regular file, and
 * WriteTarEnd appends the end marker. Entries that cannot be examined or opened are dropped
 * silently. The first failed write on the stream stops the walk and is returned, so the end marker
 * is then never written.
 */
#include "session/tar_writer.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "session/file_io.h"
#include "session/file_names.h"

namespace quillmoor::session {

namespace fs = std::filesystem;

namespace {

int64_t UnixSeconds(fs::file_time_type t) {
  auto sys = std::chrono::file_clock::to_sys(t);
  // Uses floor, not truncation, so a time 1.5 s before the epoch becomes -2 rather than -1.
  return std::chrono::floor<std::chrono::seconds>(sys).time_since_epoch().count();
}

base::Status WriteString(base::Stream& out, const std::string& s) {
  return base::WriteAll(out, base::AsBytes(s));
}

// Sends one regular file: header, exactly `size` bytes, padding. A file that
// cannot be opened is skipped (its header is not written).
base::Status WriteFileEntry(base::Stream& out, const fs::path& p, const std::string& name,
                            const fs::file_status& st, int64_t size, int64_t mtime) {
  auto f = OpenFile(p, "rb");
  // The file is opened before its header goes out, so a file that cannot be opened leaves no
  // header without data behind it.
  if (!f) return {};
  // Masking with 07777 keeps only the permission, set-id and sticky bits of the mode.
  TarHeader h{name, '0', size, mtime, static_cast<uint32_t>(st.permissions()) & 07777};
  if (auto s = WriteString(out, EncodeTarHeader(h)); !s) return s;
  if (auto s = SendFileBytes(f->get(), p, size, out); !s) return s;
  return WriteString(out, std::string(TarPadding(size), '\0'));
}

base::Status WalkFolder(base::Stream& out, const fs::path& dir, const std::string& name,
                        int depth);

base::Status WriteEntry(base::Stream& out, const fs::path& p, const std::string& name,
                        int depth) {
  std::error_code ec;
  const fs::path sys = SysPath(p);
  // symlink_status reports a link as a link and never follows it, so links fall through to the
  // regular-file check below and are skipped.
  fs::file_status st = fs::symlink_status(sys, ec);
  if (ec) return {};
  auto mt = fs::last_write_time(sys, ec);
  // A time that cannot be read is sent as 0 instead of dropping the entry.
  int64_t mtime = ec ? 0 : UnixSeconds(mt);
  if (fs::is_directory(st)) {
    // A folder at the depth limit is dropped whole, its own header included.
    if (depth >= kMaxTreeDepth) return {};
    TarHeader h{name + "/", '5', 0, mtime, static_cast<uint32_t>(st.permissions()) & 07777};
    if (auto s = WriteString(out, EncodeTarHeader(h)); !s) return s;
    return WalkFolder(out, p, name, depth + 1);
  }
  if (!fs::is_regular_file(st)) return {};  // links, devices, sockets
  auto size = fs::file_size(sys, ec);
  if (ec) return {};
  return WriteFileEntry(out, p, name, st, static_cast<int64_t>(size), mtime);
}

base::Status WalkFolder(base::Stream& out, const fs::path& dir, const std::string& name,
                        int depth) {
  std::vector<std::string> children;
  if (auto names = ListNames(dir)) {  // an unreadable folder is sent empty
    for (const fs::path& n : *names) children.push_back(base::Utf8OfPath(n));
  }
  // std::sort compares the UTF-8 bytes, so "B" comes before "a".
  std::sort(children.begin(), children.end());
  for (const std::string& child : children) {
    // Archive names are joined with "/" whatever the platform's separator is.
    if (auto s = WriteEntry(out, dir / base::PathFromUtf8(child), name + "/" + child, depth); !s) {
      return s;
    }
  }
  return {};
}

}  // namespace

base::Status WriteTarEnd(base::Stream& out) {
  return WriteString(out, std::string(2 * kTarBlock, '\0'));
}

base::Status WriteTar(base::Stream& out, const fs::path& folder) {
  std::string top = base::Utf8OfPath(folder.filename());
  // When the path ends in a separator, or names "." or "..", its last part gives no usable name,
  // so the whole path goes through SafeName instead.
  if (top.empty() || top == "." || top == "..") top = SafeName(base::Utf8OfPath(folder));
  if (auto s = WriteEntry(out, folder, top, 0); !s) return s;
  return WriteTarEnd(out);
}

}  // namespace quillmoor::session
