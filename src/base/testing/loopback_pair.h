#pragma once
// Test helper: two TCP connections joined over 127.0.0.1, for testing the layers
// that stack on a base::Stream with a real socket underneath.

#include <memory>

#include "base/error.h"
#include "base/net.h"

namespace quillmoor::base {

struct ConnPair {
  std::unique_ptr<TcpConn> client;  // the dialling end
  std::unique_ptr<TcpConn> server;  // the accepted end
};

// Listens on 127.0.0.1:0, dials it and accepts; the listener is closed before
// returning. Fails (never hangs) within a few seconds when loopback is unusable.
Result<ConnPair> LoopbackPair();

}  // namespace quillmoor::base
