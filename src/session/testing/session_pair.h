#pragma once
// Test and benchmark helpers: two ends of a secure connection over 127.0.0.1, and
// a host end served on a task of its own.

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "base/context.h"
#include "base/error.h"
#include "base/stream.h"
#include "session/host.h"

namespace quillmoor::session::testing {

struct SecurePair {
  std::unique_ptr<base::Stream> viewer;  // the initiator's Conn
  std::unique_ptr<base::Stream> host;    // the responder's Conn
};

// A TCP pair on loopback with the secure handshake run on both ends (a fixed test
// key, label "session|test"). Fails within a few seconds, never hangs.
base::Result<SecurePair> SecureLoopback();

// ServeHost on its own thread. The destructor cancels the context and joins.
class HostRunner {
 public:
  HostRunner(std::unique_ptr<base::Stream> conn, HostOptions opts);
  ~HostRunner();
  // Waits up to `d` for ServeHost to return; the reason, or "" on time-out.
  std::string Wait(base::Duration d);
  const base::ContextPtr& ctx() const { return ctx_; }

 private:
  base::ContextPtr ctx_ = base::Context::New();
  std::promise<std::string> done_;
  std::shared_future<std::string> result_;
  std::jthread task_;
};

}  // namespace quillmoor::session::testing
