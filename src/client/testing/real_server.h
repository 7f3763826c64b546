#pragma once
// Test helper: a real rendezvous server on 127.0.0.1 for the client's integration
// tests, with a fresh identity and data folder of its own.
//
// The server is a Linux program. On Linux it runs inside the test process
// (server::RunningServer). The Windows build, run under Wine, cannot start it:
// there a server_broker process of the Linux build, on the same machine, runs it
// on the test's behalf. The broker is found through the environment variable
// QM_TEST_SERVER_BROKER ("127.0.0.1:port"), which the Windows build's CTest sets;
// when the variable is set on Linux, the broker is used there too.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "crypto/ed25519.h"

namespace quillmoor::client::testing {

struct RealServerOptions {
  double connect_burst = 0;  // > 0: "connect" requests a device may make at once
  std::string update;        // non-empty: these bytes are offered as the update
  // The server's key; absent: a fresh one (a test that builds images signed for
  // the server needs to know it before the server starts).
  std::optional<crypto::Ed25519PrivateKey> identity;
};

// The offered update as the server computed it at the first start.
struct OfferedUpdate {
  std::string hash;  // lower-case hex SHA-256 ("" when none is offered)
  int64_t size = 0;
};

class RealServer {
 public:
  // Starts a server with `o`; a readable error when it cannot.
  static base::Result<std::unique_ptr<RealServer>> Start(const RealServerOptions& o = {});

  virtual ~RealServer() = default;  // shuts the server down and deletes its data

  virtual std::string Addr() const = 0;  // "127.0.0.1:port"
  uint16_t Port() const;
  virtual crypto::Ed25519PublicKey PublicKey() const = 0;
  virtual const OfferedUpdate& Update() const = 0;
  // Shuts the server down; its port, identity and data are kept for Restart.
  virtual base::Status Stop() = 0;
  // Starts the stopped server again on the same port, identity and data.
  virtual base::Status Restart() = 0;
  // Replaces the bytes of the offered update's file behind the server's back: it
  // keeps offering the hash it computed at start.
  virtual base::Status RewriteUpdate(const std::string& content) = 0;
  // Overwrites in place, or deletes, the file the server was given at start (the
  // operator's copy); a running server keeps serving the bytes it started with.
  virtual base::Status RewriteUpdateSource(const std::string& content) = 0;
  virtual base::Status RemoveUpdateSource() = 0;
};

// The server in this process; fails where the server cannot run (Windows).
base::Result<std::unique_ptr<RealServer>> StartLocalServer(const RealServerOptions& o);
// A server run by the broker listening on `broker`.
base::Result<std::unique_ptr<RealServer>> StartBrokerServer(const std::string& broker,
                                                            const RealServerOptions& o);

}  // namespace quillmoor::client::testing
