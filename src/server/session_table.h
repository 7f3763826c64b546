#pragma once
// SessionTable: the session tokens this server issued, and what each session's two
// sides told it so far (UDP rendezvous endpoints, relay joins). I/O-free: time is
// passed in, tokens come from the generator given at construction. One thread.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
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

struct SessionTableOptions {
  std::chrono::seconds lifetime{120};      // UDP registrations and relay joins
  std::chrono::seconds report_window{12 * 3600};  // "end" reports
  size_t max_sessions = 200'000;           // beyond, the oldest is forgotten
  int max_notice_rounds = 3;               // "peer" pairs sent per token
};

class SessionTable {
 public:
  SessionTable(std::function<Token()> new_token, SessionTableOptions options);

  // Issues a fresh token for a session from `viewer_id` to `host_id`.
  Token Issue(const std::string& viewer_id, const std::string& host_id, SteadyTime now);

  // Records `role`'s endpoint for `token`. Unknown or expired tokens are ignored.
  // Once both roles are known, returns the two notices to send — on the first
  // completion and again whenever a side's endpoint changes, at most
  // max_notice_rounds times per token; otherwise nothing.
  std::vector<PeerNotice> RegisterUdp(const Token& token, Role role, Endpoint ep, SteadyTime now);

  // Admits a relay join, at most once per role of an issued, unexpired token: the
  // ID of the device that plays `role`, or nullopt.
  std::optional<std::string> AdmitRelay(const Token& token, Role role, SteadyTime now);

  // True the first time one of the token's two devices reports its end within the
  // report window; false for anyone else, a second report or an unknown token.
  bool AcceptEnd(const Token& token, const std::string& reporter_id, SteadyTime now);

  // Drops tokens past their report window; call now and then.
  void Expire(SteadyTime now);

  size_t size() const { return sessions_.size(); }

 private:
  struct Session {
    std::string viewer_id, host_id;
    SteadyTime issued;
    std::optional<Endpoint> viewer_ep, host_ep;
    bool viewer_relayed = false, host_relayed = false;
    bool ended = false;
    int notice_rounds = 0;
  };
  struct TokenHash {
    size_t operator()(const Token& t) const;
  };

  Session* Find(const Token& token, SteadyTime now);

  std::function<Token()> new_token_;
  SessionTableOptions options_;
  std::unordered_map<Token, Session, TokenHash> sessions_;
  std::deque<Token> order_;  // issue order, oldest first
};

}  // namespace quillmoor::server
