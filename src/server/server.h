#pragma once
// Server: the rendezvous server on one address — TCP for control ('C'), update
// ('U') and relay ('R') connections, UDP for the rendezvous datagrams. Runs on
// the caller's io_context (one thread); every wait is bounded, every frame capped.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/io_context.hpp>

#include "base/error.h"
#include "crypto/ed25519.h"
#include "server/hub.h"
#include "server/store.h"
#include "server/update_file.h"

namespace quillmoor::server {

struct ServerOptions {
  using ms = std::chrono::milliseconds;
  std::string listen = "0.0.0.0:21900";
  crypto::Ed25519PrivateKey identity{};
  std::optional<UpdateFile> update;
  HubOptions hub;

  ms first_byte_timeout{15'000};  // kind byte and secure handshake together
  ms hello_timeout{15'000};       // first message after the handshake
  ms silence_limit{80'000};       // a registered device silent this long is dropped
  ms keepalive{30'000};           // the server sends "ping" after this much quiet
  ms write_timeout{30'000};
  ms relay_join_timeout{10'000};
  ms relay_wait{45'000};          // a relay side waiting for its partner
  ms relay_idle{120'000};         // a pipe with no byte either way
  ms update_timeout{600'000};

  // Connections: every connection counts against its source address; those not
  // yet through their handshake or relay join are capped per address and in all
  // (see Admission: when all are taken, the heaviest address loses its oldest).
  size_t max_conns_per_ip = 1024;
  size_t max_unauthenticated = 1024;
  // Sockets' reactor records made together at start (see server.cc); about 200
  // bytes each.
  size_t reserved_socket_records = 2048;
  size_t max_unauthenticated_per_ip = 32;
  size_t max_authenticated = 200'000;  // connections past their handshake or join
  // From half the unauthenticated slots taken on, a new connection must finish
  // its handshake or join within this instead.
  ms handshake_timeout_under_pressure{3'000};

  // Memory: the largest message frame a device may send (its messages are small;
  // the protocol allows up to 1 MiB), and the bytes all partial frames may hold
  // together.
  uint32_t max_frame = 64 * 1024;
  size_t frame_memory = 32u << 20;
  size_t max_queued_msgs = 256;   // per control connection; more are dropped

  // Relay: one pipe ends after this many bytes (both ways together) or this long;
  // a device may be in `relays_per_device` pipes at once, an address in
  // `relays_per_ip` (0: no limit).
  uint64_t relay_max_bytes = 32ull << 30;
  ms relay_max_duration{12 * 3600 * 1000};
  size_t relays_per_device = 4;
  size_t relays_per_ip = 64;

  ms store_flush_every{1'000};    // session ends and last-seen times are written in batches
  ms log_summary_every{10'000};   // repeated refusals of an address: one line per interval

  // One line per significant event; never carries secrets. Absent: no log.
  std::function<void(std::string_view)> log;
};

class Server {
 public:
  Server(asio::io_context& io, ServerOptions options, std::unique_ptr<Store> store);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds TCP and UDP on options.listen. Fails with a readable error (address in
  // use, bad address).
  base::Status Listen();
  // The bound port (after Listen).
  uint16_t Port() const;
  // Starts accepting; the work runs on the io_context.
  void Start();
  // Stops accepting, closes every connection and flushes the store. Call on the
  // io_context's thread (for instance from a signal handler coroutine).
  void Shutdown();

  struct Core;

 private:
  std::shared_ptr<Core> core_;  // shared with the running coroutines
};

}  // namespace quillmoor::server
