// The file and shell actions of `quillmoor view ID ...`: ls, get, put, shell.

#include "apps/quillmoor/view_files.h"

#include <memory>
#include <mutex>
#include <cstdio>
#include <iostream>
#include <thread>

#include "apps/quillmoor/terminal.h"
#include "session/file_client.h"
#include "session/shell_service.h"

namespace quillmoor::cli {
namespace {

using Seconds = std::chrono::duration<double>;

// "\r12.3 MB de 100.0 MB (12%), 45.6 MB/s" on standard error, at most every
// 100 ms (the file client's own pace), and a line end when done.
class ProgressLine {
 public:
  session::ProgressFn Fn() {
    return [this](int64_t done, int64_t total) { Show(done, total); };
  }
  void Finish() {
    if (shown_) std::fputc('\n', stderr);
  }

 private:
  void Show(int64_t done, int64_t total) {
    const double secs = Seconds(base::Now() - start_).count();
    const double rate = secs > 0 ? done / secs / 1e6 : 0;
    if (total > 0) {
      std::fprintf(stderr, "\r%.1f MB de %.1f MB (%d%%), %.1f MB/s   ", done / 1e6, total / 1e6,
                   static_cast<int>(done * 100 / total), rate);
    } else {
      std::fprintf(stderr, "\r%.1f MB, %.1f MB/s   ", done / 1e6, rate);
    }
    std::fflush(stderr);
    shown_ = true;
  }
  const base::TimePoint start_ = base::Now();
  bool shown_ = false;
};

int List(session::FileClient& fc, const std::string& path) {
  auto r = fc.ListDir(path);
  if (!r) return Fatal(r.error());
  Print(r->Path.empty() ? "(unidades)" : r->Path);
  for (const session::FileEntry& e : r->Entries) {
    char size[32];
    std::snprintf(size, sizeof size, "%14lld", static_cast<long long>(e.Size));
    Print(std::string(e.Dir ? "  <pasta>     " : size) + "  " + e.MTime + "  " + e.Name);
  }
  return 0;
}

int Get(session::FileClient& fc, const base::ContextPtr& ctx, const std::string& remote,
        const std::string& local) {
  ProgressLine progress;
  auto r = fc.DownloadCtx(ctx, remote, local, progress.Fn());
  progress.Finish();
  if (!r) return Fatal(r.error());
  Print("salvo em " + r->string());
  return 0;
}

int Put(session::FileClient& fc, const base::ContextPtr& ctx, const std::string& local,
        const std::string& remote_dir) {
  ProgressLine progress;
  auto r = fc.UploadCtx(ctx, local, remote_dir, progress.Fn());
  progress.Finish();
  if (!r) return Fatal(r.error());
  Print("enviado para " + *r);
  return 0;
}

// Where typed lines go: the shell stream until the shell has ended. A terminal
// read cannot be interrupted, so the thread reading it may outlive the session;
// it reaches the stream only through this gate.
struct InputGate {
  std::mutex mu;
  base::Stream* shell = nullptr;  // null once the shell has ended
  bool Write(std::string_view text) {
    std::lock_guard lock(mu);
    return shell != nullptr && base::WriteAll(*shell, base::AsBytes(text)).has_value();
  }
  void Shut() {
    std::lock_guard lock(mu);
    shell = nullptr;
  }
};

// The remote shell: standard input to it, its output to standard output. With a
// command, runs just that and ends the shell.
int Shell(session::Viewer& v, const base::ContextPtr& ctx, const std::string* command) {
  auto s = session::OpenShell([&v] { return v.OpenRawStream(); });
  if (!s) return Fatal(s.error());
  base::Stream& shell = **s;
  auto stop = ctx->OnCancel([&shell] { shell.Close(); });
  auto gate = std::make_shared<InputGate>();
  gate->shell = &shell;
  if (command) {
    if (!gate->Write(*command + "\nexit\n")) return Fatal(base::Error("terminal: falha ao enviar"));
  } else {
    std::thread([gate] {
      std::string line;
      while (std::getline(std::cin, line)) {
        if (!gate->Write(line + "\n")) return;
      }
      gate->Write("exit\n");
    }).detach();
  }
  uint8_t buf[16 * 1024];
  for (;;) {
    auto n = shell.Read(buf);
    if (!n || *n == 0) break;
    std::fwrite(buf, 1, *n, stdout);
    std::fflush(stdout);
  }
  gate->Shut();
  shell.Close();
  return ctx->Done() ? 130 : 0;
}

}  // namespace

bool ValidFileAction(const std::vector<std::string>& a) {
  if (a.empty()) return true;
  const std::string& op = a[0];
  if (op == "ls") return a.size() <= 2;
  if (op == "get" || op == "put") return a.size() == 3;
  if (op == "shell") return a.size() == 1 || (a.size() == 3 && a[1] == "-c");
  return false;
}

int RunFileAction(session::Viewer& v, const std::vector<std::string>& a, const Args&,
                  const base::ContextPtr& ctx) {
  session::FileClient fc([&v] { return v.OpenRawStream(); },
                         [&v](const std::vector<std::string>& paths) {
                           v.SetRemoteFiles(paths);
                           return base::Status{};
                         });
  const std::string& op = a[0];
  if (op == "ls") return List(fc, a.size() > 1 ? a[1] : "");
  if (op == "get") return Get(fc, ctx, a[1], a[2]);
  if (op == "put") return Put(fc, ctx, a[1], a[2]);
  return Shell(v, ctx, a.size() == 3 ? &a[2] : nullptr);
}

}  // namespace quillmoor::cli
