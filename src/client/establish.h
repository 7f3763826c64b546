#pragma once
// Session establishment: one authenticated, encrypted stream between the two
// computers of a session, directly (P2P) or through the server's relay, with the
// secure handshake run end to end under the label "session|" + token and a key
// derived from the session password and the host's ID.

#include <memory>
#include <string>

#include "base/context.h"
#include "client/client.h"
#include "client/p2p.h"
#include "secure/config.h"
#include "secure/conn.h"

namespace quillmoor::client {

struct Session {
  std::unique_ptr<secure::Conn> Conn;  // owned by whoever receives the Session
  std::string Path;                    // kPathRelay, kPathP2P or kPathLan
  std::string Peer;                    // the other device's ID
  std::string Name;                    // the other device's name
};

struct EstablishOptions {
  P2POptions p2p;
  base::Duration viewer_handshake = std::chrono::seconds(15);
  base::Duration host_handshake = std::chrono::seconds(30);  // when Config::Timeout is zero
  base::Duration accept_limit = std::chrono::seconds(45);
  // Accept gives up when its partner has shown on neither path for this long (from
  // the start, or from the failure of the path it did show on). A real viewer is
  // on one path within about the rendezvous limit.
  base::Duration partner_wait = std::chrono::seconds(10);
  // Optional, for measurement: Dial reports every SetupStep it reaches on the dialling
  // thread (and hands the hook to its direct attempt unless p2p.on_step is set).
  // Accept does not report.
  StepHook on_step;
};

// Viewer: asks the server for a session with `id`, tries the direct path (unless
// ForceRelay), then the relay. A lock-out stops at once; a wrong password on the
// direct path still tries the relay, and is the error when that fails too.
base::Result<Session> Dial(Client& client, const base::ContextPtr& ctx, const std::string& id,
                           const std::string& password, const EstablishOptions& o = {});

// Host: opens the direct path and the relay for `in` and watches both on the
// calling thread until the partner shows on one; that path's handshake (as
// responder with `cfg`: candidate keys, Locked) runs, and on failure the other
// path is watched again. The first success wins and the other path is closed. A
// lock-out ends at once; a wrong password is the error only when no path
// authenticates and the failure is the requester's (see establish.cc). Returns
// within accept_limit, or partner_wait when no partner comes. Apart from the
// direct path's datagram connection during its handshake, uses no other thread.
base::Result<Session> Accept(Client& client, const base::ContextPtr& ctx, const Incoming& in,
                             secure::Config cfg, const EstablishOptions& o = {});

// A relay connection for `token` as `role`, the 17-byte join already written.
base::Result<std::unique_ptr<base::Stream>> RelayJoin(Client& client, const base::ContextPtr& ctx,
                                                      const std::string& token, uint8_t role);

}  // namespace quillmoor::client
