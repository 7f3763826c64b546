#pragma once
// The direct path: two computers that share a session token find each other
// through the server (UDP rendezvous) and punch a UDP path through their NATs;
// the socket then carries a KCP connection. Datagrams of this layer start with
// "MDP1", a kind byte, the 16 token bytes and the sender's role byte.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/chan.h"
#include "base/context.h"
#include "base/net.h"
#include "client/client.h"

namespace quillmoor::client {

using Token = std::array<uint8_t, 16>;

inline constexpr uint8_t kRoleViewer = 'T';
inline constexpr uint8_t kRoleHost = 'H';

enum class DatagramKind : uint8_t { kRendezvous = 1, kProbe = 2, kProbeAnswer = 3, kClose = 5 };

inline constexpr const char* kPathRelay = "Relay";
inline constexpr const char* kPathP2P = "P2P";
inline constexpr const char* kPathLan = "P2P (rede local)";

// The 16 bytes of a 32-hex-digit token; "token inválido" for anything else.
base::Result<Token> DecodeToken(std::string_view text);

// The 22-byte header of every direct-path datagram.
base::Bytes UdpPacket(DatagramKind kind, const Token& token, uint8_t role);

// The rendezvous datagram: header, then the JSON array of `locals` (null when empty).
base::Bytes RendezvousDatagram(const Token& token, uint8_t role,
                               const std::vector<std::string>& locals);

// True when `d` is a datagram of `kind` from the peer of `own_role` in `token`.
bool FromPeer(base::ByteSpan d, DatagramKind kind, const Token& token, uint8_t own_role);

// The KCP conversation number of a session (never reads as "MDP1").
uint32_t ConvFor(const Token& token);

// The peer's candidate addresses from a "peer" message: `public` first, then the
// locals, each only when it resolves, without duplicates (compared as text).
std::vector<base::NetAddr> Candidates(const proto::Msg& peer);

// Points reached while a session is set up, for measuring where the time goes.
enum class SetupStep {
  kOffered,      // Dial: the server's "session" reply is in
  kKeyDerived,   // Dial: the session key is derived
  kPeerFound,    // P2P: the "peer" message is in
  kPunched,      // P2P: the peer was reached (before the datagram connection starts)
  kRelayJoined,  // Dial: the relay join is written
};
// Called on the thread doing the work, without any lock held; must return quickly.
using StepHook = std::function<void(SetupStep)>;

struct P2POptions {
  base::Duration rendezvous_limit = std::chrono::seconds(4);
  base::Duration rendezvous_every = std::chrono::milliseconds(250);
  base::Duration punch_limit = std::chrono::milliseconds(3500);
  base::Duration probe_every = std::chrono::milliseconds(40);
  StepHook on_step;  // optional: kPeerFound and kPunched
};

struct DirectPath {
  std::unique_ptr<base::Stream> conn;  // a KCP connection owning the UDP socket
  std::string label;                   // kPathP2P or kPathLan
  // The peer was reached at one of the addresses the server gave for it, so it
  // is the device that registered for the token at the server.
  bool named = false;
};

// No "peer" message came within the rendezvous limit.
extern const base::Error ErrNoRendezvous;  // "p2p: sem resposta de rendezvous"

// One direct attempt taken step by step on the caller's thread, so that a caller
// can watch another path between the steps. Open makes the socket and registers
// the waiter; AwaitPeer sends the rendezvous datagram every rendezvous_every and
// waits for the "peer" message; Connect punches and makes the datagram
// connection. Destroying it drops the waiter and closes the socket unless Connect
// has handed it over. One thread at a time.
class DirectAttempt {
 public:
  static base::Result<std::unique_ptr<DirectAttempt>> Open(Client& client, const std::string& token,
                                                           uint8_t role);
  ~DirectAttempt();
  DirectAttempt(const DirectAttempt&) = delete;
  DirectAttempt& operator=(const DirectAttempt&) = delete;

  // The "peer" message, or ErrNoRendezvous once `until` has passed without it
  // (the attempt may go on waiting), or the context's error.
  base::Result<proto::Msg> AwaitPeer(const base::ContextPtr& ctx, base::TimePoint until,
                                     const P2POptions& o);
  // Punches towards the addresses of `peer` (up to punch_limit) and makes the
  // datagram connection. Call once.
  base::Result<DirectPath> Connect(const proto::Msg& peer, const base::ContextPtr& ctx,
                                   const P2POptions& o);

 private:
  DirectAttempt(Client& client, std::string token_text, const Token& token, uint8_t role,
                base::NetAddr server, std::unique_ptr<base::UdpSocket> sock);

  Client& client_;
  const std::string token_text_;
  const Token token_;
  const uint8_t role_;
  const base::NetAddr server_;
  std::unique_ptr<base::UdpSocket> sock_;
  std::shared_ptr<base::Chan<proto::Msg>> waiter_;
  base::Bytes rendezvous_;
  base::TimePoint next_rendezvous_{};
};

// Tries the direct path for `token` as `role` on the caller's thread. On failure
// nothing is left behind (socket closed, waiter dropped). Blocks up to about
// 7.5 s (rendezvous + punching) or until `ctx` ends.
base::Result<DirectPath> P2P(Client& client, const base::ContextPtr& ctx,
                             const std::string& token, uint8_t role, const P2POptions& o = {});

}  // namespace quillmoor::client
