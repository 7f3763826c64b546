/*
 * Builds a connected TCP pair on loopback: listen on a port the system picks, dial it, then accept
 * the dial.
 */
#include "base/testing/loopback_pair.h"

namespace quillmoor::base {

Result<ConnPair> LoopbackPair() {
  auto listener = TcpListener::Listen("127.0.0.1:0");
  if (!listener) return Fail(listener.error());
  // One deadline bounds both dial and accept, so a broken loopback fails instead of hanging.
  TimePoint deadline = After(seconds(5));
  auto client = DialTcp((*listener)->Addr().ToString(), deadline);
  if (!client) return Fail(client.error());
  auto server = (*listener)->Accept(deadline);
  if (!server) return Fail(server.error());
  return ConnPair{std::move(*client), std::move(*server)};
}

}  // namespace quillmoor::base
