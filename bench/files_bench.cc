// File transfer speed: download and upload of one large file and of a folder of
// many 4 KiB files (sent as one tar stream), through the real host file service
// and viewer client, over three carriers in one process on loopback:
//
//   tcp     bare TCP, one connection per file stream (the service alone)
//   direct  a whole session: TCP + secure channel + multiplexer, the host end
//           (ServeHost with the file services) and the viewer end
//   relay   the same session established through the real server's relay
//           (in-process server, two registered clients, relay forced)
//
// Prints MB/s (10^6 bytes) for the file and files/s for the folder. The files are
// read from and written to a folder under --dir (the system temp folder by
// default; a tmpfs such as /dev/shm takes the disk out of the figures). Dirty
// pages are flushed before each measurement, so that one transfer does not pay
// for writing back the previous one.
//
//   files_bench [--mib 1024] [--files 10000] [--paths tcp,direct,relay] [--dir PATH]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/net.h"
#include "bench/server_process.h"
#include "client/client_test_util.h"
#include "client/establish.h"
#include "platform/synthetic/synthetic.h"
#include "secure/derive.h"
#include "server/testing/running_server.h"
#include "session/file_client.h"
#include "session/file_io.h"
#include "session/file_service.h"
#include "session/host_services.h"
#include "session/testing/session_pair.h"
#include "session/viewer.h"

namespace qm = quillmoor;
namespace fs = std::filesystem;

namespace {

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "files_bench: %s\n", why.c_str());
  std::exit(1);
}

// Serves every accepted connection like the host session serves an 'F' stream.
class TcpHost {
 public:
  TcpHost() {
    listener_ = std::move(*qm::base::TcpListener::Listen("127.0.0.1:0"));
    addr_ = listener_->Addr().ToString();
    loop_ = std::jthread([this](std::stop_token st) {
      while (!st.stop_requested()) {
        auto c = listener_->Accept(qm::base::After(qm::base::milliseconds(100)));
        if (!c) continue;
        std::lock_guard lock(mu_);
        workers_.emplace_back([conn = std::shared_ptr<qm::base::TcpConn>(std::move(*c)), this] {
          uint8_t kind = 0;
          if (qm::base::ReadFull(*conn, {&kind, 1}) && kind == 'F') {
            qm::session::ServeFile(*conn, ctx_);
          }
          conn->Close();
        });
      }
    });
  }
  ~TcpHost() {
    loop_.request_stop();
    loop_.join();
  }
  qm::session::StreamOpener Opener() {
    return [a = addr_]() -> qm::base::Result<std::unique_ptr<qm::base::Stream>> {
      auto c = qm::base::DialTcp(a, qm::base::After(qm::base::seconds(5)));
      if (!c) return qm::base::Fail(c.error());
      return std::unique_ptr<qm::base::Stream>(std::move(*c));
    };
  }

 private:
  qm::session::FileServiceContext ctx_;
  std::unique_ptr<qm::base::TcpListener> listener_;
  std::string addr_;
  std::mutex mu_;
  std::vector<std::jthread> workers_;
  std::jthread loop_;
};

// Both ends of a session over an established connection pair: the host end with
// the file services on a still synthetic screen, and the viewer end.
class Session {
 public:
  Session(std::unique_ptr<qm::base::Stream> host_conn,
          std::unique_ptr<qm::base::Stream> viewer_conn) {
    qm::platform::synthetic::SyntheticOptions still;
    still.scene = {.animate = false, .caret = false};
    qm::session::HostOptions o;
    o.Platform = qm::platform::synthetic::NewSyntheticHost(still);
    qm::session::UseFileAndShellServices(o);
    runner_ =
        std::make_unique<qm::session::testing::HostRunner>(std::move(host_conn), std::move(o));
    auto v = qm::session::NewViewer(std::move(viewer_conn), {});
    if (!v) Die("viewer: " + v.error().Text());
    viewer_ = std::move(*v);
  }
  ~Session() {
    viewer_.reset();
    runner_.reset();
  }
  qm::session::StreamOpener Opener() {
    return [this] { return viewer_->OpenRawStream(); };
  }

 private:
  std::unique_ptr<qm::session::testing::HostRunner> runner_;
  std::unique_ptr<qm::session::Viewer> viewer_;
};

// The real server in this process and two registered clients; Establish gives a
// session whose bytes go through the server's relay.
class RelayWorld {
 public:
  explicit RelayWorld(const fs::path& data) : server_(qm::server::ServerOptions{}, data) {
    if (!server_.ok()) Die("server did not start");
    using qm::client::RunningClient;
    host_ = std::make_unique<RunningClient>(server_.Addr(), server_.PublicKey(), "host");
    viewer_ = std::make_unique<RunningClient>(server_.Addr(), server_.PublicKey(), "viewer");
    if (!host_->rec.WaitStatus(qm::client::Status::kOnline) ||
        !viewer_->rec.WaitStatus(qm::client::Status::kOnline)) {
      Die("clients did not come online");
    }
    viewer_->client.ForceRelay = true;
  }
  ~RelayWorld() {
    viewer_.reset();
    host_.reset();
  }

  std::unique_ptr<Session> Establish() {
    const std::string password = "AB3D-EF7H";
    qm::secure::Config cfg;
    cfg.PSKs.push_back(qm::secure::DerivePSK(password, host_->client.ID()));
    auto accepted = std::async(std::launch::async, [&] {
      if (!host_->rec.WaitFor([&] { return !host_->rec.incoming.empty(); })) {
        return qm::base::Result<qm::client::Session>(qm::base::Fail("no incoming request"));
      }
      qm::client::Incoming in;
      {
        std::lock_guard lock(host_->rec.mu);
        in = host_->rec.incoming.front();
      }
      return qm::client::Accept(host_->client, host_->ctx, in, cfg);
    });
    auto dialed = qm::client::Dial(viewer_->client, viewer_->ctx, host_->client.ID(), password);
    auto hosted = accepted.get();
    if (!dialed) Die("dial: " + dialed.error().Text());
    if (!hosted) Die("accept: " + hosted.error().Text());
    if (dialed->Path != qm::client::kPathRelay) Die("not relayed: " + dialed->Path);
    return std::make_unique<Session>(std::move(hosted->Conn), std::move(dialed->Conn));
  }

 private:
  qm::server::RunningServer server_;
  std::unique_ptr<qm::client::RunningClient> host_, viewer_;
};

void WriteRandomFile(const fs::path& p, int64_t bytes) {
  auto f = qm::session::OpenFile(p, "wb");
  if (!f) Die(f.error().Text());
  std::vector<uint8_t> buf(1 << 20);
  std::mt19937_64 rng(1);
  for (auto& b : buf) b = static_cast<uint8_t>(rng());
  for (int64_t left = bytes; left > 0; left -= static_cast<int64_t>(buf.size())) {
    std::fwrite(buf.data(), 1, std::min<int64_t>(left, buf.size()), f->get());
  }
}

template <typename Fn>
double Seconds(Fn fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Check(bool ok, const std::string& what) {
  if (!ok) Die("falhou: " + what);
}

struct Workload {
  fs::path root;  // src/big.bin, src/many/, and scratch folders
  int64_t mib;
  int files;
};

// The four transfers over one carrier; what was received is removed after each.
void Measure(const char* carrier, const qm::session::StreamOpener& open, const Workload& w) {
  qm::session::FileClient client(open, nullptr);
  auto ctx = qm::base::Context::New();
  const fs::path down = w.root / "down", up = w.root / "up";
  const double mb = static_cast<double>(w.mib << 20) / 1e6;
  auto fresh = [&] {
    fs::remove_all(down);
    fs::remove_all(up);
    fs::create_directories(down);
    fs::create_directories(up);
    ::sync();
  };

  fresh();
  double t = Seconds([&] {
    auto r = client.DownloadCtx(ctx, (w.root / "src" / "big.bin").string(), down, nullptr);
    Check(r.has_value(), std::string(carrier) + " download big: " + (r ? "" : r.error().Text()));
  });
  std::printf("%-6s download %lld MiB file:     %7.1f MB/s\n", carrier,
              static_cast<long long>(w.mib), mb / t);
  ::sync();
  t = Seconds([&] {
    auto r = client.UploadCtx(ctx, w.root / "src" / "big.bin", up.string(), nullptr);
    Check(r.has_value(), std::string(carrier) + " upload big: " + (r ? "" : r.error().Text()));
  });
  std::printf("%-6s upload   %lld MiB file:     %7.1f MB/s\n", carrier,
              static_cast<long long>(w.mib), mb / t);
  fresh();
  t = Seconds([&] {
    auto r = client.DownloadCtx(ctx, (w.root / "src" / "many").string(), down, nullptr);
    Check(r.has_value(), std::string(carrier) + " download folder: " + (r ? "" : r.error().Text()));
  });
  std::printf("%-6s download %d files of 4 KiB: %7.0f files/s\n", carrier, w.files, w.files / t);
  ::sync();
  t = Seconds([&] {
    auto r = client.UploadCtx(ctx, w.root / "src" / "many", up.string(), nullptr);
    Check(r.has_value(), std::string(carrier) + " upload folder: " + (r ? "" : r.error().Text()));
  });
  std::printf("%-6s upload   %d files of 4 KiB: %7.0f files/s\n", carrier, w.files, w.files / t);
  std::fflush(stdout);
  fresh();
}

bool Wanted(const std::string& paths, const std::string& name) {
  return ("," + paths + ",").find("," + name + ",") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  Workload w;
  w.mib = qm::bench::FlagNumber(argc, argv, "--mib", 1024);
  w.files = static_cast<int>(qm::bench::FlagNumber(argc, argv, "--files", 10000));
  const std::string paths = qm::bench::FlagText(argc, argv, "--paths", "tcp,direct,relay");
  const fs::path dir = qm::bench::FlagText(argc, argv, "--dir", fs::temp_directory_path().string());
  w.root = dir / ("qm-files-bench-" + std::to_string(::getpid()));
  fs::create_directories(w.root / "src" / "many");
  WriteRandomFile(w.root / "src" / "big.bin", w.mib << 20);
  std::string page(4096, 'q');
  for (int i = 0; i < w.files; ++i) {
    auto f = qm::session::OpenFile(w.root / "src" / "many" / ("f" + std::to_string(i)), "wb");
    if (!f) Die(f.error().Text());
    std::fwrite(page.data(), 1, page.size(), f->get());
  }
  ::sync();
  std::printf("files_bench: %u hardware threads, files under %s\n",
              std::thread::hardware_concurrency(), w.root.string().c_str());

  if (Wanted(paths, "tcp")) {
    TcpHost host;
    Measure("tcp", host.Opener(), w);
  }
  if (Wanted(paths, "direct")) {
    auto pair = qm::session::testing::SecureLoopback();
    if (!pair) Die("secure loopback: " + pair.error().Text());
    Session s(std::move(pair->host), std::move(pair->viewer));
    Measure("direct", s.Opener(), w);
  }
  if (Wanted(paths, "relay")) {
    RelayWorld world(w.root / "server");
    auto s = world.Establish();
    Measure("relay", s->Opener(), w);
  }
  std::error_code ec;
  fs::remove_all(w.root, ec);
  return 0;
}
