#pragma once
// SessionTable: the session tokens this server issued, and what each session's two
// sides told it so far (UDP rendezvous endpoints, relay joins). I/O-free: time is
// passed in, tokens come from the generator given at construction. One thread.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillmoor::server {

using Token = std::array<uint8_t, 16>;
using SteadyTime = std::chrono::steady_clock::time_point;

enum class Role : uint8_t { kViewer = 'T', kHost = 'H' };

// Returns the role for a role byte, or nullopt for any other byte.
std::optional<Role> RoleFromByte(uint8_t b);

// One side's UDP rendezvous registration.
struct Endpoint {
  std::string public_addr;          // "a.b.c.d:port" as the server saw it
  std::vector<std::string> locals;  // the side's own list
  bool operator==(const Endpoint&) const = default;
};

// What the server sends after a UDP registration: a "peer" message to the control
// connection of `to_id` telling it about the other side.
struct PeerNotice {
  std::string to_id;
  Endpoint other;
};

class SessionTable {
 public:
  // `lifetime`: how long a token accepts UDP registrations and relay joins.
  SessionTable(std::function<Token()> new_token, std::chrono::seconds lifetime);

  // Issues a fresh token for a session from `viewer_id` to `host_id`.
  Token Issue(const std::string& viewer_id, const std::string& host_id, SteadyTime now);

  // Records `role`'s endpoint for `token`. Unknown or expired tokens are ignored.
  // Once both roles are known, returns the two notices to send — on the first
  // completion and again whenever a side's endpoint changes; otherwise nothing.
  std::vector<PeerNotice> RegisterUdp(const Token& token, Role role, Endpoint ep, SteadyTime now);

  // Admits a relay join: true at most once per role of an issued, unexpired token.
  bool AdmitRelay(const Token& token, Role role, SteadyTime now);

  // Drops expired tokens; call now and then.
  void Expire(SteadyTime now);

  size_t size() const { return sessions_.size(); }

 private:
  struct Session {
    std::string viewer_id, host_id;
    SteadyTime expires;
    std::optional<Endpoint> viewer_ep, host_ep;
    bool viewer_relayed = false, host_relayed = false;
  };
  struct TokenHash {
    size_t operator()(const Token& t) const;
  };

  Session* Find(const Token& token, SteadyTime now);

  std::function<Token()> new_token_;
  std::chrono::seconds lifetime_;
  std::unordered_map<Token, Session, TokenHash> sessions_;
};

}  // namespace quillmoor::server
