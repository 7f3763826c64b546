#include "client/testing/real_server.h"

namespace quillmoor::client::testing {

// The rendezvous server is a Linux program; Windows tests reach it through a broker.
base::Result<std::unique_ptr<RealServer>> StartLocalServer(const RealServerOptions&) {
  return base::Fail(
      "the rendezvous server does not run on Windows: run this test through CTest, which "
      "starts the Linux build's server_broker and sets QM_TEST_SERVER_BROKER");
}

}  // namespace quillmoor::client::testing
