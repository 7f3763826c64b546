#pragma once
// Shared state of a running Server, seen by its connection handlers. Lives on the
// server's io_context thread only.

#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "server/admission.h"
#include "server/refusal_log.h"
#include "server/relay_hub.h"
#include "server/secure_session.h"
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
  Admission admission;
  FrameBudget frame_budget;
  RefusalLog refusals;
  asio::ip::tcp::acceptor acceptor;
  asio::ip::udp::socket udp;
  asio::steady_timer housekeeping;
  asio::steady_timer store_flush;
  std::unordered_set<ControlConn*> controls;
  std::unordered_map<std::string, size_t> relays_of;  // device ID or address -> pipes
  uint64_t closed_since_trim = 0;  // connections ended since memory was last given back
  bool stopping = false;
};

// Counts one relay side against its device and its address while alive.
class RelayCount {
 public:
  RelayCount(Server::Core& core, std::string device, std::string ip);
  ~RelayCount();
  RelayCount(const RelayCount&) = delete;
  RelayCount& operator=(const RelayCount&) = delete;
  // False when the device or the address already has its maximum of pipes.
  bool ok() const { return ok_; }

 private:
  Server::Core& core_;
  std::string keys_[2];
  bool ok_ = false;
};

// The first eight hex digits of a token, enough to follow it in the log.
std::string TokenTag(const Token& t);

}  // namespace quillmoor::server
