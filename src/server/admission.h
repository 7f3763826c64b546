#pragma once
// Admission: which TCP connections the server keeps. It counts every connection
// against its source address, and separately those that have not yet finished
// their handshake or relay join ("unauthenticated"), which are cheap for a peer
// to open and hold. One address never takes the whole server:
//   - an address may hold at most `per_ip` connections, and at most
//     `unauthenticated_per_ip` of them unauthenticated;
//   - at most `authenticated` connections in all may have proven themselves;
//   - when all `unauthenticated` slots are taken, a newcomer takes the slot of the
//     oldest unauthenticated connection of the address holding the most, provided
//     that address holds more than the newcomer's own; else the newcomer is refused.
// I/O-free apart from the eviction callbacks it is given; one thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace quillmoor::server {

class Admission {
 public:
  struct Limits {
    size_t per_ip = 1024;
    size_t unauthenticated = 1024;
    size_t unauthenticated_per_ip = 32;
    size_t authenticated = 200'000;
  };
  enum class Refusal { kNone, kAddressFull, kAddressHandshakes, kServerFull };

  // Counts one connection from `ip` while alive, and its unauthenticated slot until
  // Authenticated() is called or the slot is taken away by an eviction (after
  // which `evict` has been called once). Move-only.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& o) noexcept;
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket();
    // The connection proved itself: it gives up its unauthenticated slot and takes
    // one of the authenticated ones. False when those are all taken (close it).
    bool Authenticated();
    explicit operator bool() const { return owner_ != nullptr; }

   private:
    friend class Admission;
    Ticket(Admission* owner, std::string ip, uint64_t seq)
        : owner_(owner), ip_(std::move(ip)), seq_(seq) {}
    Admission* owner_ = nullptr;
    std::string ip_;
    uint64_t seq_ = 0;
    bool authenticated_ = false;
  };

  explicit Admission(Limits limits) : limits_(limits) {}

  // Admits a new connection from `ip`, evicting another one if that is the rule;
  // `evict` ends this connection should it be evicted later. An empty ticket and the
  // reason when refused.
  Ticket Admit(const std::string& ip, std::function<void()> evict, Refusal* refusal);

  // True when at least half the unauthenticated slots are taken: new connections
  // then get a shorter handshake deadline.
  bool UnderPressure() const { return unauthenticated_ * 2 >= limits_.unauthenticated; }

  size_t unauthenticated() const { return unauthenticated_; }
  size_t authenticated() const { return authenticated_; }
  size_t connections_of(const std::string& ip) const;
  uint64_t evictions() const { return evictions_; }

 private:
  struct Address {
    size_t connections = 0;
    std::map<uint64_t, std::function<void()>> pending;  // unauthenticated, oldest first
  };

  bool EvictFromHeaviest(size_t newcomer_pending);
  void DropPending(const std::string& ip, uint64_t seq);
  void Leave(const std::string& ip, uint64_t seq, bool authenticated);

  Limits limits_;
  std::unordered_map<std::string, Address> addresses_;  // node-based: pointers stay valid
  std::unordered_set<Address*> with_pending_;             // at most `unauthenticated`
  size_t unauthenticated_ = 0;
  size_t authenticated_ = 0;
  uint64_t next_seq_ = 1;
  uint64_t evictions_ = 0;
};

}  // namespace quillmoor::server
