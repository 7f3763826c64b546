// Self-update end to end: the real server offers a build, a registered client
// hears the offer, and ApplyUpdate installs it through Client::DownloadUpdate.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "base/testing/file_text.h"
#include "app/testing/installed_exe.h"
#include "app/update.h"
#include "client/client.h"
#include "client/testing/real_server.h"
#include "crypto/ed25519.h"
#include "base/bytes.h"

namespace quillmoor::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using base::testing::ReadFileText;
using base::testing::WriteFileText;

// A client registered with the server, announcing `self_hash`, that records the
// update offer of its welcome.
class OfferedClient {
 public:
  OfferedClient(const client::testing::RealServer& server, const std::string& self_hash) {
    client.ServerAddr = server.Addr();
    client.ServerKey = server.PublicKey();
    client.DeviceKey = *crypto::Ed25519Generate();
    client.Name = "PC";
    client.SelfHash = self_hash;
    client.OnUpdate = [this](const std::string& hash, int64_t size) {
      std::lock_guard lock(mu_);
      hash_ = hash;
      size_ = size;
      cv_.notify_all();
    };
    thread_ = std::jthread([this] { client.Run(ctx); });
  }
  ~OfferedClient() {
    ctx->Cancel();
    thread_.join();
  }
  // The offer (hash, size), once it arrived within 10 s.
  std::optional<std::pair<std::string, int64_t>> WaitOffer() {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, 10s, [&] { return !hash_.empty(); })) return std::nullopt;
    return std::make_pair(hash_, size_);
  }

  client::Client client;
  base::ContextPtr ctx = base::Context::New();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string hash_;
  int64_t size_ = 0;
  std::jthread thread_;
};

class UpdateServerTest : public testing::InstalledExeTest {
 protected:
  UpdateServerTest() : InstalledExeTest("qm-update-server-") {}
  void TearDown() override {
    server_.reset();
    InstalledExeTest::TearDown();
  }
  // Starts the server offering `image`.
  void Offer(const std::string& image) {
    auto server = client::testing::RealServer::Start({.update = image, .identity = identity_});
    ASSERT_TRUE(server) << server.error().Text();
    server_ = std::move(*server);
  }

  // The program was built for this server: its key, and an endpoint text of its own
  // (the address it is reached at in the test does not matter to the check).
  UpdateOrigin Origin() const {
    return {base::Base64Encode(crypto::Ed25519PublicOf(identity_)), "suporte.example.com:21900"};
  }
  // A build for that server, large enough to take many records; `seed` varies the body.
  std::string NewBuild(int seed = 7) const {
    std::string body(400'000, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 + seed);
    const UpdateOrigin o = Origin();
    return "MZ" + body + o.key + "|" + o.endpoint;
  }

  const crypto::Ed25519PrivateKey identity_ = *crypto::Ed25519Generate();
  std::unique_ptr<client::testing::RealServer> server_;
};

TEST_F(UpdateServerTest, OfferedBuildIsInstalled) {
  const std::string image = NewBuild();
  ASSERT_NO_FATAL_FAILURE(Offer(image));
  OfferedClient c(*server_, SelfHashOf(exe_));
  auto offer = c.WaitOffer();
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->first, server_->Update().hash);
  EXPECT_EQ(offer->second, static_cast<int64_t>(image.size()));

  auto st = ApplyUpdate(c.client, c.ctx, offer->first, offer->second, exe_, Origin());
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(ReadFileText(exe_), image);
  EXPECT_EQ(ReadFileText(Old()), kOld);
  EXPECT_FALSE(fs::exists(New()));
  EXPECT_EQ(SelfHashOf(exe_), offer->first);

  // A hash the server does not offer is refused before anything is written.
  auto other = ApplyUpdate(c.client, c.ctx, std::string(64, '0'), offer->second, exe_, Origin());
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Text(), "atualização indisponível");
  EXPECT_EQ(ReadFileText(exe_), image);
  EXPECT_FALSE(fs::exists(New()));
}

TEST_F(UpdateServerTest, OfferedNonWindowsImageIsRefusedAfterDownload) {
  ASSERT_NO_FATAL_FAILURE(Offer("#!/bin/sh\necho not for this program\n"));
  OfferedClient c(*server_, SelfHashOf(exe_));
  auto offer = c.WaitOffer();
  ASSERT_TRUE(offer);
  auto st = ApplyUpdate(c.client, c.ctx, offer->first, offer->second, exe_, Origin());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrUpdateNotWindows)) << st.error().Text();
  EXPECT_EQ(ReadFileText(exe_), kOld);
  EXPECT_FALSE(fs::exists(New()));
  EXPECT_FALSE(fs::exists(Old()));
}

TEST_F(UpdateServerTest, FileReplacedAfterTheStartStillServesTheOfferedBuild) {
  const std::string image = NewBuild();
  ASSERT_NO_FATAL_FAILURE(Offer(image));
  // The operator puts the next build in place while the server runs: overwritten
  // in place, same size, other bytes.
  ASSERT_TRUE(server_->RewriteUpdateSource(NewBuild(8)));
  OfferedClient c(*server_, SelfHashOf(exe_));
  auto offer = c.WaitOffer();
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->first, server_->Update().hash);
  auto st = ApplyUpdate(c.client, c.ctx, offer->first, offer->second, exe_, Origin());
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(ReadFileText(exe_), image);

  // Gone altogether: the offered bytes are still there to serve.
  ASSERT_TRUE(server_->RemoveUpdateSource());
  WriteFileText(exe_, kOld);
  st = ApplyUpdate(c.client, c.ctx, offer->first, offer->second, exe_, Origin());
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(ReadFileText(exe_), image);
}

}  // namespace
}  // namespace quillmoor::app
