// File transfer over loopback TCP: download and upload of one 1 GiB file and of a
// folder of 10,000 files of 4 KiB (sent as one tar stream), through the real host
// file service and viewer client. Prints MB/s and files/s.
//
// Usage: files_bench [size_mib=1024] [files=10000]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/net.h"
#include "session/file_client.h"
#include "session/file_io.h"
#include "session/file_service.h"

namespace qm = quillmoor;
namespace fs = std::filesystem;

namespace {

// Serves every accepted connection like the host session serves an 'F' stream.
class Host {
 public:
  Host() {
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
  ~Host() {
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

void WriteRandomFile(const fs::path& p, int64_t bytes) {
  auto f = qm::session::OpenFile(p, "wb");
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

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "falhou: %s\n", what);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
  const int files = argc > 2 ? std::atoi(argv[2]) : 10000;
  fs::path root = fs::temp_directory_path() / ("qm-files-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "src" / "many");
  fs::create_directories(root / "down");
  fs::create_directories(root / "up");
  WriteRandomFile(root / "src" / "big.bin", mib << 20);
  std::string page(4096, 'q');
  for (int i = 0; i < files; ++i) {
    auto f = qm::session::OpenFile(root / "src" / "many" / ("f" + std::to_string(i)), "wb");
    std::fwrite(page.data(), 1, page.size(), f->get());
  }
  Host host;
  qm::session::FileClient client(host.Opener(), nullptr);
  auto ctx = qm::base::Context::New();
  const double mb = static_cast<double>(mib << 20) / 1e6;

  double t = Seconds([&] {
    Check(client.DownloadCtx(ctx, (root / "src" / "big.bin").string(), root / "down", nullptr).has_value(),
          "download big");
  });
  std::printf("download %lld MiB file: %.1f MB/s\n", static_cast<long long>(mib), mb / t);
  t = Seconds([&] {
    Check(client.UploadCtx(ctx, root / "src" / "big.bin", (root / "up").string(), nullptr).has_value(),
          "upload big");
  });
  std::printf("upload   %lld MiB file: %.1f MB/s\n", static_cast<long long>(mib), mb / t);
  t = Seconds([&] {
    Check(client.DownloadCtx(ctx, (root / "src" / "many").string(), root / "down", nullptr).has_value(),
          "download folder");
  });
  std::printf("download %d files of 4 KiB: %.0f files/s\n", files, files / t);
  t = Seconds([&] {
    Check(client.UploadCtx(ctx, root / "src" / "many", (root / "up").string(), nullptr).has_value(),
          "upload folder");
  });
  std::printf("upload   %d files of 4 KiB: %.0f files/s\n", files, files / t);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
