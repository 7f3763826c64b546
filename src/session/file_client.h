#pragma once
// The viewer's side of file transfer: one file stream per operation, opened
// through the session's stream opener.
//
// Threads: every method blocks on its caller's thread until the operation ends;
// several may run at once on different threads (each has its own stream). A
// cancelled context closes the operation's stream and ends its reading, which
// makes the transfer fail; the call then returns the context's error.
// The FileClient must outlive its running calls.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/stream.h"
#include "proto/line_conn.h"
#include "session/file_io.h"
#include "session/file_proto.h"

namespace quillmoor::session {

// Opens a fresh stream of the session (the kind byte is written by the caller).
using StreamOpener = std::function<base::Result<std::unique_ptr<base::Stream>>()>;
// Sends the "clipfiles" control message with host paths.
using ClipFilesFn = std::function<base::Status(const std::vector<std::string>& paths)>;
// Progress of a multi-item operation: (item name, bytes so far, total bytes).
using ItemProgressFn =
    std::function<void(const std::string& name, int64_t done, int64_t total)>;

// An open file stream after its request was answered OK.
struct FileConn {
  std::unique_ptr<base::Stream> stream;
  std::unique_ptr<proto::LineConn> lc;  // reads through a 64 KiB buffer
  FileResp resp;
};

// Opens a stream, writes 'F', sends `req` and reads the response. A response that
// is not OK closes the stream and becomes an error with the response's text.
base::Result<FileConn> OpenFileStream(const StreamOpener& open, const FileReq& req);

class FileClient {
 public:
  FileClient(StreamOpener open, ClipFilesFn send_clip_files)
      : open_(std::move(open)), send_clip_files_(std::move(send_clip_files)) {}

  // The listing of a host folder ("::drives", "" for the host's home).
  base::Result<FileResp> ListDir(const std::string& path);
  // Creates a folder on the host; returns its path.
  base::Result<std::string> Mkdir(const std::string& dir, const std::string& name);

  // Downloads a host file or folder into `local_dir` (created when missing);
  // returns where it was stored.
  base::Result<std::filesystem::path> DownloadCtx(const base::ContextPtr& ctx,
                                                  const std::string& host_path,
                                                  const std::filesystem::path& local_dir,
                                                  const ProgressFn& progress);
  // Uploads a local file or folder into the host folder `dest` ("::clip:<name>",
  // or "" for the host's desktop); returns where the host stored it.
  base::Result<std::string> UploadCtx(const base::ContextPtr& ctx,
                                      const std::filesystem::path& local_path,
                                      const std::string& dest, const ProgressFn& progress);

  // Uploads the items into a new staging folder of the host, then asks the host to
  // put them on its clipboard; returns the host paths.
  base::Result<std::vector<std::string>> PasteFiles(
      const base::ContextPtr& ctx, const std::vector<std::filesystem::path>& paths,
      const ItemProgressFn& progress);
  // Downloads host items into a new folder under `local_root`; returns local paths.
  base::Result<std::vector<std::filesystem::path>> CopyRemoteFiles(
      const base::ContextPtr& ctx, const std::vector<std::string>& host_paths, int64_t total,
      const std::filesystem::path& local_root, const ItemProgressFn& progress);

 private:
  StreamOpener open_;
  ClipFilesFn send_clip_files_;
};

}  // namespace quillmoor::session
