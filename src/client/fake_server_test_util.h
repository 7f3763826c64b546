#pragma once
// Test helper: a scripted rendezvous server for the cases the real one never
// produces. It accepts up to 20 control connections on 127.0.0.1, runs the
// handshake with an identity of its own, reads the hello and hands the channel to
// the script; the connection is closed when the script returns.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/net.h"
#include "crypto/ed25519.h"
#include "proto/frame.h"
#include "secure/handshake.h"

namespace quillmoor::client {

class FakeServer {
 public:
  using Script = std::function<void(secure::Conn&, int connection_index)>;

  explicit FakeServer(Script script) : script_(std::move(script)) {
    listener_ = std::move(*base::TcpListener::Listen("127.0.0.1:0"));
    thread_ = std::jthread([this] { Serve(); });
  }
  ~FakeServer() {
    listener_->Close();
    thread_.join();
  }
  std::string Addr() const { return listener_->Addr().ToString(); }
  crypto::Ed25519PublicKey Key() const { return crypto::Ed25519PublicOf(identity_); }
  int connections() const { return connections_; }

 private:
  void Serve() {
    for (int i = 0; i < 20; ++i) {
      auto accepted = listener_->Accept(base::After(std::chrono::seconds(20)));
      if (!accepted) return;
      std::unique_ptr<base::Stream> raw = std::move(*accepted);
      uint8_t kind;
      if (!base::ReadFull(*raw, {&kind, 1})) continue;
      secure::Config cfg;
      cfg.Label = "control";
      cfg.Identity = identity_;
      auto conn = secure::Server(raw, cfg);
      if (!conn) continue;
      proto::Msg hello;
      if (!proto::ReadMsg(**conn, hello)) continue;
      ++connections_;
      script_(**conn, i);
      (*conn)->Close();
    }
  }

  Script script_;
  crypto::Ed25519PrivateKey identity_ = *crypto::Ed25519Generate();
  std::unique_ptr<base::TcpListener> listener_;
  std::atomic<int> connections_{0};
  std::jthread thread_;
};

}  // namespace quillmoor::client
