#pragma once
// ControlConn: one device's control connection ('C') after the secure handshake:
// registration, then a reader coroutine feeding the hub and a writer coroutine
// draining the queue of outgoing messages (with a keep-alive "ping" after quiet).

#include <deque>
#include <memory>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "server/hub.h"
#include "server/secure_session.h"
#include "server/server_core.h"

namespace quillmoor::server {

class ControlConn final : public Peer, public std::enable_shared_from_this<ControlConn> {
 public:
  // `remote` is the peer's address and port, `ip` its address alone.
  ControlConn(Server::Core& core, asio::ip::tcp::socket sock, SecureSession session,
              std::string remote, std::string ip);
  ~ControlConn() override;

  // Registration, then both directions until either ends. Keep a shared_ptr
  // alive for the duration.
  asio::awaitable<void> Run();

  void Send(const proto::Msg& m) override;
  void Close() override;

 private:
  asio::awaitable<void> ReadLoop();
  asio::awaitable<void> WriteLoop();

  Server::Core& core_;
  asio::ip::tcp::socket sock_;
  SecureSession session_;
  std::string remote_;
  std::string ip_;
  std::string id_;
  uint64_t dropped_ = 0;  // messages dropped on a full queue
  SteadyClock::time_point last_heard_{};  // last whole message from the device
  std::deque<proto::Msg> queue_;
  asio::steady_timer wake_;
  bool closed_ = false;
};

}  // namespace quillmoor::server
