#include "session/file_client.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "session/buf_writer.h"
#include "session/file_names.h"
#include "session/tar_extract.h"
#include "session/tar_writer.h"

namespace quillmoor::session {

namespace fs = std::filesystem;

base::Result<FileConn> OpenFileStream(const StreamOpener& open, const FileReq& req) {
  auto s = open();
  if (!s) return base::Fail(s.error());
  FileConn c;
  c.stream = std::move(*s);
  const uint8_t kind = 'F';  // StreamKind::kFile
  auto fail = [&](const base::Error& e) {
    c.stream->Close();
    return base::Fail(e);
  };
  if (auto st = base::WriteAll(*c.stream, {&kind, 1}); !st) return fail(st.error());
  c.lc = std::make_unique<proto::LineConn>(proto::NewLineConn(*c.stream));
  if (auto st = c.lc->Send(FileReqToJson(req)); !st) return fail(st.error());
  nlohmann::json j;
  if (auto st = c.lc->Recv(j); !st) return fail(st.error());
  auto resp = FileRespFromJson(j);
  if (!resp) return fail(resp.error());
  if (!resp->OK) return fail(base::Error(resp->Error));
  c.resp = std::move(*resp);
  return c;
}

namespace {

// Cancelling closes the operation's stream. A session stream's Close only ends
// this side's sending (the peer's data would still be read to its end), so a
// read deadline in the past ends the reading at once too.
base::CancelCallback CloseOnCancel(const base::ContextPtr& ctx, base::Stream* s) {
  return ctx->OnCancel([s] {
    s->SetReadDeadline(base::Now());
    s->Close();
  });
}

// The error of a transfer cut off: the cancellation's when the context ended,
// rather than whatever the stream ran into.
base::Error CutOff(const base::ContextPtr& ctx, const base::Error& e) {
  if (auto st = ctx->Err(); !st) return st.error();
  return e;
}

// Runs `send` (which writes an upload's data on the stream) while a task of its
// own reads the host's final answer. A host that fails midway (a full disk)
// answers at once and stops reading; the answer then ends the sending, which
// would otherwise wait for room the host never makes. Returns the answer when it
// is OK; else its error, the sending's error or the reading's, in that order.
base::Result<FileResp> SendWithAnswer(FileConn& c,
                                      const std::function<base::Status(base::Stream&)>& send) {
  base::Result<FileResp> answer = base::Fail(base::ErrUnexpectedEOF);
  std::jthread reader([&] {
    nlohmann::json j;
    auto got = c.lc->Recv(j);
    answer = got ? FileRespFromJson(j) : base::Result<FileResp>(base::Fail(got.error()));
    c.stream->Close();  // wakes a write waiting for room at the host
  });
  const base::Status sent = send(*c.stream);
  // No answer comes for data that was not all sent, unless one came already.
  if (!sent) c.stream->SetReadDeadline(base::Now());
  reader.join();
  if (answer && !answer->OK) return base::Fail(base::Error(answer->Error));
  if (!answer && !sent) return base::Fail(sent.error());
  return answer;
}

}  // namespace

base::Result<FileResp> FileClient::ListDir(const std::string& path) {
  auto c = OpenFileStream(open_, FileReq{.Op = "list", .Path = path});
  if (!c) return base::Fail(c.error());
  c->stream->Close();
  return std::move(c->resp);
}

base::Result<std::string> FileClient::Mkdir(const std::string& dir, const std::string& name) {
  auto c = OpenFileStream(open_, FileReq{.Op = "mkdir", .Dir = dir, .Name = name});
  if (!c) return base::Fail(c.error());
  c->stream->Close();
  return c->resp.Path;
}

base::Result<fs::path> FileClient::DownloadCtx(const base::ContextPtr& ctx,
                                               const std::string& host_path,
                                               const fs::path& local_dir,
                                               const ProgressFn& progress) {
  auto c = OpenFileStream(open_, FileReq{.Op = "get", .Path = host_path});
  if (!c) return base::Fail(c.error());
  base::Stream* raw = c->stream.get();
  base::CancelCallback on_cancel = CloseOnCancel(ctx, raw);
  std::error_code ec;
  fs::create_directories(SysPath(local_dir), ec);
  if (ec) {
    raw->Close();
    return base::Fail(FsError(ec, "mkdir " + base::Utf8OfPath(local_dir)));
  }
  RemoveStaleParts(local_dir);
  ProgressReader pr(c->lc->R(), c->resp.Size, progress);
  base::Result<fs::path> saved = c->resp.Kind == "tar"
                                     ? ExtractTar(pr, local_dir)
                                     : ReceiveFile(pr, local_dir, c->resp.Name, c->resp.Size);
  pr.Report();
  raw->Close();
  if (!saved) return base::Fail(CutOff(ctx, saved.error()));
  return saved;
}

base::Result<std::string> FileClient::UploadCtx(const base::ContextPtr& ctx,
                                                const fs::path& local_path,
                                                const std::string& dest,
                                                const ProgressFn& progress) {
  std::error_code ec;
  fs::file_status st = fs::status(SysPath(local_path), ec);
  if (ec) return base::Fail(FsError(ec, "stat " + base::Utf8OfPath(local_path)));
  bool folder = fs::is_directory(st);
  FileReq req{.Op = "put", .Dir = dest, .Name = RemoteBase(base::Utf8OfPath(local_path))};
  FilePtr file;
  if (folder) {
    req.Kind = "tar";
    req.Size = DirSize(local_path);
  } else {
    auto f = OpenFile(local_path, "rb");
    if (!f) return base::Fail(f.error());
    file = std::move(*f);
    auto size = fs::file_size(SysPath(local_path), ec);
    if (ec) return base::Fail(FsError(ec, "stat " + base::Utf8OfPath(local_path)));
    req.Size = static_cast<int64_t>(size);
  }
  auto c = OpenFileStream(open_, req);
  if (!c) return base::Fail(c.error());
  base::CancelCallback on_cancel = CloseOnCancel(ctx, c->stream.get());
  auto send = [&](base::Stream& out) {
    BufWriter bw(out, kTransferBufferSize);
    ProgressWriter pw(bw, req.Size, progress);
    base::Status sent = folder ? WriteTar(pw, local_path)
                               : SendFileBytes(file.get(), local_path, req.Size, pw);
    if (sent) sent = bw.Flush();
    if (sent) pw.Report();
    return sent;
  };
  auto resp = SendWithAnswer(*c, send);
  c->stream->Close();
  if (!resp) return base::Fail(CutOff(ctx, resp.error()));
  return resp->Saved;
}

namespace {

std::string NowNanosText() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

int64_t ItemSize(const fs::path& p) {
  std::error_code ec;
  fs::file_status st = fs::status(SysPath(p), ec);
  if (ec) return 0;
  if (fs::is_directory(st)) return DirSize(p);
  auto sz = fs::file_size(SysPath(p), ec);
  return ec ? 0 : static_cast<int64_t>(sz);
}

// The error of a failed item: the context's when it was cancelled, else
// "name: text".
base::Error ItemError(const base::ContextPtr& ctx, const std::string& name,
                      const base::Error& e) {
  if (auto st = ctx->Err(); !st) return st.error();
  return e.Wrap(name);
}

}  // namespace

base::Result<std::vector<std::string>> FileClient::PasteFiles(
    const base::ContextPtr& ctx, const std::vector<fs::path>& paths,
    const ItemProgressFn& progress) {
  int64_t total = 0;
  for (const fs::path& p : paths) total += ItemSize(p);
  const std::string dest = std::string(kClipPrefix) + NowNanosText();
  std::vector<std::string> saved;
  int64_t before = 0;
  for (const fs::path& p : paths) {
    if (auto st = ctx->Err(); !st) return base::Fail(st.error());
    const std::string name = RemoteBase(base::Utf8OfPath(p));
    const int64_t size = ItemSize(p);
    auto item_progress = [&](int64_t done, int64_t) {
      if (progress) progress(name, std::min(size, done) + before, total);
    };
    auto r = UploadCtx(ctx, p, dest, item_progress);
    if (!r) return base::Fail(ItemError(ctx, name, r.error()));
    saved.push_back(std::move(*r));
    before += size;
  }
  if (send_clip_files_) {
    if (auto st = send_clip_files_(saved); !st) return base::Fail(st.error());
  }
  return saved;
}

base::Result<std::vector<fs::path>> FileClient::CopyRemoteFiles(
    const base::ContextPtr& ctx, const std::vector<std::string>& host_paths, int64_t total,
    const fs::path& local_root, const ItemProgressFn& progress) {
  const fs::path dest = local_root / NowNanosText();
  std::vector<fs::path> saved;
  int64_t before = 0;
  for (const std::string& hp : host_paths) {
    if (auto st = ctx->Err(); !st) return base::Fail(st.error());
    const std::string name = RemoteBase(hp);
    int64_t item = 0;
    auto item_progress = [&](int64_t done, int64_t) {
      item = done;
      if (progress) progress(name, done + before, std::max(total, done + before));
    };
    auto r = DownloadCtx(ctx, hp, dest, item_progress);
    if (!r) return base::Fail(ItemError(ctx, name, r.error()));
    saved.push_back(std::move(*r));
    before += item;
  }
  return saved;
}

}  // namespace quillmoor::session
