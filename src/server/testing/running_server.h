#pragma once
// Test helper: the real rendezvous server on 127.0.0.1 in this process, on an
// io_context thread of its own, with a fresh identity and data folder.

#include <asio/io_context.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "server/server.h"

namespace quillmoor::server {

class RunningServer {
 public:
  // Starts a server with `options` (listen defaults to 127.0.0.1:0; a zero identity
  // is replaced by a fresh one) storing its data in `data_dir`.
  RunningServer(ServerOptions options, const std::filesystem::path& data_dir);
  ~RunningServer();  // shuts down, flushes the store, joins
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  std::string Addr() const;  // "127.0.0.1:port"
  uint16_t Port() const;
  const crypto::Ed25519PrivateKey& Identity() const { return identity_; }
  crypto::Ed25519PublicKey PublicKey() const { return crypto::Ed25519PublicOf(identity_); }
  bool ok() const { return ok_; }

 private:
  asio::io_context io_;
  crypto::Ed25519PrivateKey identity_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  bool ok_ = false;
};

}  // namespace quillmoor::server
