/*
 * Runs a real Server on a private io_context. The constructor fills in a default listen address
 * and identity, opens the store, listens, starts the server and spins io_.run() on its own thread,
 * setting ok_ only when every step succeeds. The destructor posts Shutdown onto that thread and
 * then joins.
 */
#include "server/testing/running_server.h"

#include <asio/post.hpp>
#include <cstdio>

namespace quillmoor::server {

RunningServer::RunningServer(ServerOptions options, const std::filesystem::path& data_dir) {
  if (options.listen == ServerOptions{}.listen) options.listen = "127.0.0.1:0";
  if (options.identity == crypto::Ed25519PrivateKey{}) options.identity = *crypto::Ed25519Generate();
  identity_ = options.identity;
  auto store = OpenSqliteStore(data_dir.string());
  if (!store) {
    std::fprintf(stderr, "test server: %s\n", store.error().Text().c_str());
    return;
  }
  server_ = std::make_unique<Server>(io_, std::move(options), std::move(*store));
  if (auto st = server_->Listen(); !st) {
    std::fprintf(stderr, "test server: %s\n", st.error().Text().c_str());
    return;
  }
  server_->Start();
  // Started only after Listen, so Port is already known when callers read Addr.
  thread_ = std::thread([this] { io_.run(); });
  ok_ = true;
}

RunningServer::~RunningServer() {
  if (thread_.joinable()) {
    asio::post(io_, [this] {
      server_->Shutdown();
      io_.stop();
    });
    thread_.join();
  }
}

std::string RunningServer::Addr() const { return "127.0.0.1:" + std::to_string(Port()); }

uint16_t RunningServer::Port() const { return server_ ? server_->Port() : 0; }

}  // namespace quillmoor::server
