/*
 * Implements RealServer for POSIX test builds by running server::RunningServer in this process
 * under a fresh temporary folder. LocalServer keeps the ServerOptions it started with. Stop and
 * Restart therefore tear down and rebuild the RunningServer on the same data folder and identity,
 * and after the first start on the same port. An update file is written into the folder and loaded
 * once with LoadUpdateFile; it can later be rewritten or removed behind the running server.
 */
#include <atomic>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "client/testing/real_server.h"
#include "server/testing/running_server.h"

namespace quillmoor::client::testing {
namespace {

namespace fs = std::filesystem;

class LocalServer final : public RealServer {
 public:
  explicit LocalServer(fs::path root) : root_(std::move(root)) {}
  ~LocalServer() override {
    // The server goes first, so its store is closed before the folder is deleted.
    running_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  base::Status Init(const RealServerOptions& o) {
    fs::create_directories(root_ / "data");
    options_.listen = "127.0.0.1:0";
    options_.identity = o.identity ? *o.identity : *crypto::Ed25519Generate();
    if (o.connect_burst > 0) options_.hub.connect_burst = o.connect_burst;
    if (!o.update.empty()) {
      const std::string path = (root_ / "update.exe").string();
      if (auto st = WriteFile(path, o.update); !st) return st;
      auto loaded = server::LoadUpdateFile(path);
      if (!loaded) return base::Fail(loaded.error());
      options_.update = *loaded;
      // Hash and size are fixed at load; later rewrites of the file do not change what Update
      // reports.
      update_ = {loaded->hash, loaded->size};
    }
    return Restart();
  }

  std::string Addr() const override { return options_.listen; }
  crypto::Ed25519PublicKey PublicKey() const override {
    return crypto::Ed25519PublicOf(options_.identity);
  }
  const OfferedUpdate& Update() const override { return update_; }
  base::Status Stop() override {
    running_.reset();
    return {};
  }
  base::Status Restart() override {
    if (running_) return base::Fail("the server is running");
    auto r = std::make_unique<server::RunningServer>(options_, root_ / "data");
    if (!r->ok()) return base::Fail("the server did not start on " + options_.listen);
    // Port 0 asked the system for a port; storing the real address makes every later Restart reuse
    // it.
    options_.listen = r->Addr();  // later starts come back on this port
    running_ = std::move(r);
    return {};
  }
  base::Status RewriteUpdate(const std::string& content) override {
    if (!options_.update) return base::Fail("no update is offered");
    return WriteFile(options_.update->path, content);
  }
  base::Status RewriteUpdateSource(const std::string& content) override {
    if (!options_.update) return base::Fail("no update is offered");
    return WriteFile(options_.update->source, content);
  }
  base::Status RemoveUpdateSource() override {
    if (!options_.update) return base::Fail("no update is offered");
    std::error_code ec;
    if (!fs::remove(options_.update->source, ec)) {
      return base::Fail("cannot remove " + options_.update->source);
    }
    return {};
  }

 private:
  static base::Status WriteFile(const std::string& path, const std::string& content) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
    if (!f) return base::Fail("cannot write " + path);
    return {};
  }

  fs::path root_;
  server::ServerOptions options_;
  OfferedUpdate update_;
  std::unique_ptr<server::RunningServer> running_;
};

}  // namespace

base::Result<std::unique_ptr<RealServer>> StartLocalServer(const RealServerOptions& o) {
  // The process ID plus a call counter gives each call its own folder; atomic because callers may
  // be on several threads.
  static std::atomic<int> counter{0};
  const fs::path root = fs::temp_directory_path() /
                        ("qm-real-server-" + std::to_string(::getpid()) + "-" +
                         std::to_string(counter++));
  std::error_code ec;
  fs::remove_all(root, ec);
  auto s = std::make_unique<LocalServer>(root);
  // On failure s is destroyed, which also deletes the folder.
  if (auto st = s->Init(o); !st) return base::Fail(st.error());
  return s;
}

}  // namespace quillmoor::client::testing
