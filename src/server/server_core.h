#pragma once
// Shared state of a running Server, seen by its connection handlers. Lives on the
// server's io_context thread only.

#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "server/relay_hub.h"
#include "server/server.h"

namespace quillmoor::server {

class ControlConn;

struct Server::Core : std::enable_shared_from_this<Server::Core> {
  Core(asio::io_context& io, ServerOptions opts, std::unique_ptr<Store> st);

  void Log(std::string_view line) const {
    if (options.log) options.log(line);
  }

  asio::io_context& io;
  ServerOptions options;
  std::unique_ptr<Store> store;
  Hub hub;
  RelayHub relays;
  asio::ip::tcp::acceptor acceptor;
  asio::ip::udp::socket udp;
  asio::steady_timer housekeeping;
  std::unordered_set<ControlConn*> controls;
  std::unordered_map<std::string, size_t> conns_per_ip;
  size_t unauthenticated = 0;         // see ServerOptions::max_unauthenticated
  uint64_t refused_unauthenticated = 0;
  bool stopping = false;
};

// Counts one TCP connection against its source address while alive.
class IpSlot {
 public:
  IpSlot(Server::Core& core, std::string ip) : core_(core), ip_(std::move(ip)) {
    ++core_.conns_per_ip[ip_];
  }
  ~IpSlot() {
    if (--core_.conns_per_ip[ip_] == 0) core_.conns_per_ip.erase(ip_);
  }
  IpSlot(const IpSlot&) = delete;
  IpSlot& operator=(const IpSlot&) = delete;

 private:
  Server::Core& core_;
  std::string ip_;
};

// Counts a connection that has not yet proven itself in Core::unauthenticated
// until it has (Release) or ends.
class UnauthenticatedSlot {
 public:
  explicit UnauthenticatedSlot(Server::Core& core) : count_(&core.unauthenticated) { ++*count_; }
  ~UnauthenticatedSlot() { Release(); }
  UnauthenticatedSlot(UnauthenticatedSlot&& o) noexcept : count_(std::exchange(o.count_, nullptr)) {}
  UnauthenticatedSlot& operator=(UnauthenticatedSlot&&) = delete;
  void Release() {
    if (count_) --*std::exchange(count_, nullptr);
  }

 private:
  size_t* count_;
};

// The first eight hex digits of a token, enough to follow it in the log.
std::string TokenTag(const Token& t);

}  // namespace quillmoor::server
