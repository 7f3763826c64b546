#include "session/file_service.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

#include "proto/line_conn.h"
#include "session/buf_writer.h"
#include "session/file_io.h"
#include "session/file_list.h"
#include "session/file_names.h"
#include "session/file_proto.h"
#include "session/tar_extract.h"
#include "session/tar_writer.h"

namespace quillmoor::session {

namespace fs = std::filesystem;

namespace {

void Reply(proto::LineConn& lc, const FileResp& r) { (void)lc.Send(FileRespToJson(r)); }

void ReplyError(proto::LineConn& lc, const base::Error& e) {
  Reply(lc, ErrorResp(FriendlyText(e)));
}

void ServeList(proto::LineConn& lc, const FileReq& req, const FileServiceContext& ctx) {
  auto r = ListFolder(req.Path, ctx.host);
  if (!r) return ReplyError(lc, r.error());
  Reply(lc, *r);
}

// While a "get" sends, the viewer has nothing more to say: anything on its side
// of the stream meanwhile (it closes that side to cancel, or the stream fails)
// means the data is no longer wanted. A task watches for it and then closes the
// stream, which wakes the blocked write, so the host stops at once rather than
// when the multiplexer resets the half-closed stream minutes later.
class PeerGoneWatch {
 public:
  explicit PeerGoneWatch(proto::LineConn& lc)
      : in_(lc.R()), task_([this, &lc] {
          uint8_t byte;
          (void)in_.Read({&byte, 1});
          if (!sent_.load()) lc.W().Close();
        }) {}
  ~PeerGoneWatch() {
    sent_ = true;
    in_.SetReadDeadline(base::Now());  // wakes the watching read
    task_.join();
  }
  PeerGoneWatch(const PeerGoneWatch&) = delete;
  PeerGoneWatch& operator=(const PeerGoneWatch&) = delete;

 private:
  base::Stream& in_;
  std::atomic<bool> sent_{false};
  std::jthread task_;
};

void SendFolder(proto::LineConn& lc, const fs::path& p) {
  FileResp r;
  r.OK = true;
  r.Kind = "tar";
  r.Name = base::Utf8OfPath(p.filename());
  r.Size = DirSize(p);
  if (!lc.Send(FileRespToJson(r))) return;
  PeerGoneWatch watch(lc);
  BufWriter bw(lc.W(), kTransferBufferSize);
  if (WriteTar(bw, p)) (void)bw.Flush();
}

void SendFile(proto::LineConn& lc, const fs::path& p) {
  std::error_code ec;
  auto size = fs::file_size(SysPath(p), ec);
  if (ec) return ReplyError(lc, FsError(ec, "stat " + base::Utf8OfPath(p)));
  auto f = OpenFile(p, "rb");
  if (!f) return ReplyError(lc, f.error());
  FileResp r;
  r.OK = true;
  r.Kind = "file";
  r.Name = base::Utf8OfPath(p.filename());
  r.Size = static_cast<int64_t>(size);
  if (!lc.Send(FileRespToJson(r))) return;
  PeerGoneWatch watch(lc);
  BufWriter bw(lc.W(), kTransferBufferSize);
  if (SendFileBytes(f->get(), p, r.Size, bw)) (void)bw.Flush();
}

void ServeGet(proto::LineConn& lc, const FileReq& req) {
  // A missing path would otherwise name this process's working folder.
  if (req.Path.empty()) return ReplyError(lc, ErrBadPath);
  auto p = CleanHostPath(req.Path);
  if (!p) return ReplyError(lc, p.error());
  std::error_code ec;
  fs::file_status st = fs::status(SysPath(*p), ec);
  if (ec) return ReplyError(lc, FsError(ec, "stat " + base::Utf8OfPath(*p)));
  if (fs::is_directory(st)) return SendFolder(lc, *p);
  if (!fs::is_regular_file(st)) return ReplyError(lc, base::Error("não é um arquivo comum"));
  SendFile(lc, *p);
}

// The folder a "put" stores into; errors are answered by the caller.
base::Result<fs::path> PutFolder(const FileReq& req, const FileServiceContext& ctx) {
  std::string_view dir = req.Dir;
  if (dir.starts_with(kClipPrefix)) {
    fs::path p = ClipRoot(ctx.host) / base::PathFromUtf8(SafeName(dir.substr(7)));
    std::error_code ec;
    fs::create_directories(SysPath(p), ec);
    if (ec) return base::Fail(FsError(ec, "mkdir " + base::Utf8OfPath(p)));
    return p;
  }
  if (!dir.empty()) return CleanHostPath(dir);
  fs::path home = HomeFolder(ctx.host);
  std::error_code ec;
  if (fs::is_directory(home / "Desktop", ec)) return home / "Desktop";
  return home;
}

// Receives the data of a "put" into `dir`, reporting through ctx.on_transfer.
base::Result<fs::path> Receive(proto::LineConn& lc, const FileReq& req, const fs::path& dir,
                               const FileServiceContext& ctx) {
  auto report = [&](int64_t done, TransferState state) {
    if (ctx.on_transfer) ctx.on_transfer(req.Name, done, req.Size, state);
  };
  report(0, TransferState::kReceiving);
  ProgressFn progress;
  if (ctx.on_transfer) {
    progress = [&](int64_t done, int64_t) { report(done, TransferState::kReceiving); };
  }
  RemoveStaleParts(dir);
  ProgressReader pr(lc.R(), req.Size, std::move(progress));
  auto saved = req.Kind == "tar" ? ExtractTar(pr, dir) : ReceiveFile(pr, dir, req.Name, req.Size);
  // An archive carries more than its files' bytes (headers, padding).
  report(saved ? req.Size : std::min(pr.Done(), req.Size),
         saved ? TransferState::kReceived : TransferState::kFailed);
  return saved;
}

void ServePut(proto::LineConn& lc, const FileReq& req, const FileServiceContext& ctx) {
  if (req.Size < 0) return Reply(lc, ErrorResp("tamanho inválido"));
  auto dir = PutFolder(req, ctx);
  if (!dir) return ReplyError(lc, dir.error());
  std::error_code ec;
  if (!fs::is_directory(SysPath(*dir), ec)) return Reply(lc, ErrorResp(kNoDestFolder));
  FileResp ok;
  ok.OK = true;
  ok.Path = base::Utf8OfPath(*dir);
  if (!lc.Send(FileRespToJson(ok))) return;
  auto saved = Receive(lc, req, *dir, ctx);
  if (!saved) return ReplyError(lc, saved.error());
  FileResp done;
  done.OK = true;
  done.Saved = base::Utf8OfPath(*saved);
  Reply(lc, done);
}

void ServeMkdir(proto::LineConn& lc, const FileReq& req) {
  if (req.Dir.empty()) return ReplyError(lc, ErrBadPath);  // as for "get"
  auto dir = CleanHostPath(req.Dir);
  if (!dir) return ReplyError(lc, dir.error());
  fs::path p = *dir / base::PathFromUtf8(SafeName(req.Name));
  std::error_code ec;
  if (!fs::create_directory(SysPath(p), ec) && !ec) {
    ec = std::make_error_code(std::errc::file_exists);
  }
  if (ec) return ReplyError(lc, FsError(ec, "mkdir " + base::Utf8OfPath(p)));
  FileResp r;
  r.OK = true;
  r.Path = base::Utf8OfPath(p);
  Reply(lc, r);
}

}  // namespace

void ServeFile(base::Stream& stream, const FileServiceContext& ctx) {
  proto::LineConn lc = proto::NewLineConn(stream);
  nlohmann::json j;
  if (!lc.Recv(j)) return;
  auto req = FileReqFromJson(j);
  if (!req) return Reply(lc, ErrorResp(req.error().Text()));
  if (req->Op == "list") return ServeList(lc, *req, ctx);
  if (req->Op == "get") return ServeGet(lc, *req);
  if (req->Op == "put") return ServePut(lc, *req, ctx);
  if (req->Op == "mkdir") return ServeMkdir(lc, *req);
  Reply(lc, ErrorResp(kUnknownOp));
}

}  // namespace quillmoor::session
