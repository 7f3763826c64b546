/*
 * Builds a loopback TCP pair and runs the secure handshake on both ends at once, and runs
 * ServeHost on a thread whose result reaches Wait through a promise.
 */
#include "session/testing/session_pair.h"

#include "base/testing/loopback_pair.h"
#include "secure/handshake.h"

namespace quillmoor::session::testing {

base::Result<SecurePair> SecureLoopback() {
  auto tcp = base::LoopbackPair();
  if (!tcp) return base::Fail(tcp.error());
  secure::Config cfg;
  cfg.Label = "session|test";
  cfg.PSK = base::Bytes(32, 0x5a);
  cfg.Timeout = base::seconds(5);
  std::unique_ptr<base::Stream> raw_host = std::move(tcp->server);
  std::unique_ptr<base::Stream> raw_viewer = std::move(tcp->client);
  base::Result<std::unique_ptr<secure::Conn>> host_conn = base::Fail("handshake não rodou");
  // The server side runs on its own thread because each side waits for the other's messages; run
  // on one thread, the two would block each other.
  std::jthread responder([&] { host_conn = secure::Server(raw_host, cfg); });
  auto viewer_conn = secure::Client(raw_viewer, cfg);
  // Joined before host_conn is read, since the thread writes it.
  responder.join();
  if (!viewer_conn) return base::Fail(viewer_conn.error());
  if (!host_conn) return base::Fail(host_conn.error());
  return SecurePair{std::move(*viewer_conn), std::move(*host_conn)};
}

HostRunner::HostRunner(std::unique_ptr<base::Stream> conn, HostOptions opts)
    : result_(done_.get_future().share()) {
  task_ = std::jthread([this, c = std::move(conn), o = std::move(opts)]() mutable {
    auto r = ServeHost(ctx_, std::move(c), std::move(o));
    // Success and failure both end as one string, with failures prefixed "erro: ".
    done_.set_value(r ? *r : "erro: " + r.error().Text());
  });
}

HostRunner::~HostRunner() {
  // Cancelling first lets ServeHost return; resetting task_ then joins the thread.
  ctx_->Cancel();
  task_ = {};
}

std::string HostRunner::Wait(base::Duration d) {
  // The future is shared, so Wait can be called again after the result has arrived.
  if (result_.wait_for(d) != std::future_status::ready) return "";
  return result_.get();
}

}  // namespace quillmoor::session::testing
