#pragma once
// File-system and stream helpers shared by both ends of a file transfer: error
// mapping, a buffered writer, progress counting wrappers, receiving one file into
// a folder, listing, sizing and removing folders, and the path form that lets
// Windows reach paths longer than MAX_PATH.
//
// Threads: each object is used by one thread at a time, except that Close and the
// deadline setters of the wrappers forward to the wrapped stream (which allows
// them from any thread).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/stream.h"

namespace quillmoor::session {

extern const base::Error ErrAccessDenied;  // "acesso negado"
extern const base::Error ErrNotFound;      // "não encontrado"

// The suffix of a file still being received.
inline constexpr const char* kPartSuffix = ".quillmoor-part";
inline constexpr size_t kTransferBufferSize = 256 * 1024;
inline constexpr base::Duration kProgressInterval = base::milliseconds(100);

// An error for a failed file-system call: "what: reason". A permission error keeps
// the identity ErrAccessDenied, a missing file ErrNotFound.
base::Error FsError(const std::error_code& ec, std::string_view what);
// The text a peer is shown: "acesso negado", "não encontrado" or the error's text.
std::string FriendlyText(const base::Error& e);

// Progress callback: (bytes so far, total).
using ProgressFn = std::function<void(int64_t done, int64_t total)>;

// What ProgressReader and ProgressWriter share: the count of bytes moved in one
// direction, reporting it, and passing every other call on to `inner`, which it
// does not own.
class ProgressStream : public base::Stream {
 public:
  int64_t Done() const { return done_; }
  void Report() { if (fn_) fn_(done_, total_); }

  base::Result<size_t> Read(base::MutableByteSpan p) override { return inner_.Read(p); }
  base::Result<size_t> Write(base::ByteSpan p) override { return inner_.Write(p); }
  void Close() override { inner_.Close(); }
  void SetReadDeadline(base::TimePoint t) override { inner_.SetReadDeadline(t); }
  void SetWriteDeadline(base::TimePoint t) override { inner_.SetWriteDeadline(t); }
  std::string RemoteAddr() const override { return inner_.RemoteAddr(); }

 protected:
  ProgressStream(base::Stream& inner, int64_t total, ProgressFn fn)
      : inner_(inner), total_(total), fn_(std::move(fn)) {}

  base::Stream& inner_;
  int64_t total_;
  ProgressFn fn_;
  int64_t done_ = 0;
  bool reported_ = false;
  base::TimePoint last_{};
};

// Counts the bytes read through it and reports them at most every 100 ms (the
// first read always reports).
class ProgressReader final : public ProgressStream {
 public:
  ProgressReader(base::Stream& inner, int64_t total, ProgressFn fn)
      : ProgressStream(inner, total, std::move(fn)) {}
  base::Result<size_t> Read(base::MutableByteSpan p) override;
};

// Counts the bytes written through it; reports like ProgressReader, and at once
// when a write fails.
class ProgressWriter final : public ProgressStream {
 public:
  ProgressWriter(base::Stream& inner, int64_t total, ProgressFn fn)
      : ProgressStream(inner, total, std::move(fn)) {}
  base::Result<size_t> Write(base::ByteSpan p) override;
};

// Copies exactly `n` bytes from `src` into the open file `out`; a stream that ends
// early gives ErrUnexpectedEOF.
base::Status CopyToFile(base::Stream& src, std::FILE* out, int64_t n);
// Writes exactly `n` bytes of the open file `in` to `dst` (a file that has shrunk
// below `n` is an error naming `path`).
base::Status SendFileBytes(std::FILE* in, const std::filesystem::path& path, int64_t n,
                           base::Stream& dst);

// RAII for a FILE* opened on a UTF-8 capable path.
struct FileCloser {
  void operator()(std::FILE* f) const { if (f) std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
// mode is "rb" or "wb" (create or truncate, permission 0666 less the umask).
base::Result<FilePtr> OpenFile(const std::filesystem::path& p, const char* mode);

// The user's home folder as the operating system knows it (HOME, USERPROFILE);
// empty when unknown.
std::filesystem::path OsHomeDir();

// The form of `p` handed to file-system calls. On Windows an absolute drive path
// long enough to meet the MAX_PATH limit (260 characters, 248 for folders) gets
// the "\\?\" prefix that lifts it, so deep trees are walked, sent and received
// whole; any other path, and every path elsewhere, is returned as it is. Paths
// are kept in their plain form everywhere else (texts, comparisons, parents).
std::filesystem::path SysPath(const std::filesystem::path& p);

// The names in the folder `dir` ("." and ".." left out), in no particular order;
// an error ("open <dir>: ...") when it cannot be read. On Windows the folder is
// read with FindFirstFileExW through SysPath: the C runtime's folder reading, under
// std::filesystem::directory_iterator, cannot open a folder path longer than
// MAX_PATH and then silently lists the working folder instead.
base::Result<std::vector<std::filesystem::path>> ListNames(const std::filesystem::path& dir);

// Receives exactly `size` bytes from `src` into UniquePath(folder, SafeName(name)),
// through the partial file target + ".quillmoor-part" which is renamed at the end.
// On failure the partial file is removed. Returns the final path.
base::Result<std::filesystem::path> ReceiveFile(base::Stream& src,
                                                const std::filesystem::path& folder,
                                                const std::string& name, int64_t size);

// Removes the partial files (regular files named "*.quillmoor-part") in `folder`
// that no transfer of this process is writing: what transfers cut off with their
// process left behind. Called before each transfer into a folder. Errors are
// ignored.
void RemoveStaleParts(const std::filesystem::path& folder);

// Total size of the regular files beneath `folder` (links not followed; unreadable
// entries and folders deeper than kMaxTreeDepth count nothing).
int64_t DirSize(const std::filesystem::path& folder);

// Removes `p` and, when it is a folder, everything beneath it (links themselves,
// never what they point to). Errors are ignored; what cannot be removed stays.
void RemoveTree(const std::filesystem::path& p);

// How deep the walks over a tree go, so that an absurd tree cannot recurse
// without end.
inline constexpr int kMaxTreeDepth = 256;

}  // namespace quillmoor::session
