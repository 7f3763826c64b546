#pragma once
// Test fixture for session establishment: a real server (RealServer, so it works
// natively and under Wine through the server broker) and two clients registered
// with it, a viewer named "Técnico" and a host named "Balcão". SetUp returns once
// both are online; TearDown ends the clients before the server.

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "client/client_test_util.h"
#include "client/testing/real_server.h"

namespace quillmoor::client::testing {

class OnlinePairTest : public ::testing::Test {
 protected:
  explicit OnlinePairTest(RealServerOptions options = {}) : options_(std::move(options)) {}

  void SetUp() override {
    auto s = RealServer::Start(options_);
    ASSERT_TRUE(s) << s.error().Text();
    server_ = std::move(*s);
    viewer_ = std::make_unique<RunningClient>(server_->Addr(), server_->PublicKey(), "Técnico");
    host_ = std::make_unique<RunningClient>(server_->Addr(), server_->PublicKey(), "Balcão");
    ASSERT_TRUE(viewer_->rec.WaitStatus(Status::kOnline));
    ASSERT_TRUE(host_->rec.WaitStatus(Status::kOnline));
  }
  void TearDown() override {
    viewer_.reset();
    host_.reset();
    server_.reset();
  }

  std::unique_ptr<RealServer> server_;
  std::unique_ptr<RunningClient> viewer_, host_;

 private:
  RealServerOptions options_;
};

}  // namespace quillmoor::client::testing
