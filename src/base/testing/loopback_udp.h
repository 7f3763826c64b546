#pragma once
// Test helper: a UDP socket bound to 127.0.0.1 on a port the system picks.

#include <gtest/gtest.h>

#include <memory>

#include "base/net.h"

namespace quillmoor::base::testing {

// The bound socket; null after a failed expectation that names the bind error.
inline std::unique_ptr<UdpSocket> BindLoopback() {
  auto s = UdpSocket::Bind("127.0.0.1:0");
  EXPECT_TRUE(s) << s.error().Text();
  return s ? std::move(*s) : nullptr;
}

}  // namespace quillmoor::base::testing
