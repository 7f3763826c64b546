// Session establishment between two real clients through the real server on
// 127.0.0.1 (through the server broker under Wine): the direct path (loopback UDP)
// and the relay.
#include "client/establish.h"

#include <gtest/gtest.h>

#include <future>

#include "client/client_test_util.h"
#include "client/testing/online_pair.h"
#include "secure/derive.h"
#include "secure/errors.h"

namespace quillmoor::client {
namespace {

constexpr const char* kPassword = "AB3D-EF7H";

class EstablishTest : public testing::OnlinePairTest {
 protected:
  // The host's handshake settings: candidate keys for `passwords`, and a lock.
  secure::Config HostConfig(std::vector<std::string> passwords, bool locked = false) {
    secure::Config cfg;
    for (const auto& p : passwords) cfg.PSKs.push_back(secure::DerivePSK(p, host_->client.ID()));
    if (locked) cfg.Locked = [] { return true; };
    return cfg;
  }

  // Runs Accept on the host for the first incoming request, in the background.
  std::future<base::Result<Session>> AcceptNext(secure::Config cfg) {
    return std::async(std::launch::async, [this, cfg] {
      EXPECT_TRUE(host_->rec.WaitFor([&] { return !host_->rec.incoming.empty(); }));
      Incoming in;
      {
        std::lock_guard lock(host_->rec.mu);
        in = host_->rec.incoming.front();
      }
      return Accept(host_->client, host_->ctx, in, cfg);
    });
  }

  // Both ends write and read a few bytes.
  void Exchange(Session& a, Session& b) {
    ASSERT_TRUE(base::WriteAll(*a.Conn, base::AsBytes("pergunta")));
    uint8_t buf[8];
    b.Conn->SetReadDeadline(base::After(5s));
    ASSERT_TRUE(base::ReadFull(*b.Conn, buf));
    EXPECT_EQ(base::AsChars(buf), "pergunta");
    ASSERT_TRUE(base::WriteAll(*b.Conn, base::AsBytes("resposta")));
    a.Conn->SetReadDeadline(base::After(5s));
    ASSERT_TRUE(base::ReadFull(*a.Conn, buf));
    EXPECT_EQ(base::AsChars(buf), "resposta");
  }
};

TEST_F(EstablishTest, DirectPathOnLoopback) {
  auto accepted = AcceptNext(HostConfig({kPassword}));
  auto dialed = Dial(viewer_->client, viewer_->ctx, host_->client.ID(), kPassword);
  ASSERT_TRUE(dialed) << dialed.error().Text();
  auto hosted = accepted.get();
  ASSERT_TRUE(hosted) << hosted.error().Text();
  EXPECT_EQ(dialed->Path, kPathP2P);
  EXPECT_EQ(hosted->Path, kPathP2P);
  EXPECT_EQ(dialed->Peer, host_->client.ID());
  EXPECT_EQ(dialed->Name, "Balcão");
  EXPECT_EQ(hosted->Peer, viewer_->client.ID());
  EXPECT_EQ(hosted->Name, "Técnico");
  Exchange(*dialed, *hosted);
}

TEST_F(EstablishTest, ForcedRelayWithSecondCandidateKey) {
  viewer_->client.ForceRelay = true;
  auto accepted = AcceptNext(HostConfig({"OUTR-ASEN", kPassword}));
  auto dialed = Dial(viewer_->client, viewer_->ctx, host_->client.ID(), kPassword);
  ASSERT_TRUE(dialed) << dialed.error().Text();
  auto hosted = accepted.get();
  ASSERT_TRUE(hosted) << hosted.error().Text();
  EXPECT_EQ(dialed->Path, kPathRelay);
  EXPECT_EQ(hosted->Path, kPathRelay);
  EXPECT_EQ(hosted->Conn->Matched(), 1);
  Exchange(*dialed, *hosted);
}

TEST_F(EstablishTest, WrongPasswordStopsBothSidesOnEachPath) {
  for (bool relay : {false, true}) {
    viewer_->client.ForceRelay = relay;
    {
      std::lock_guard lock(host_->rec.mu);
      host_->rec.incoming.clear();
    }
    auto accepted = AcceptNext(HostConfig({kPassword}));
    const auto start = base::Now();
    auto dialed = Dial(viewer_->client, viewer_->ctx, host_->client.ID(), "ERRA-DA00");
    ASSERT_FALSE(dialed);
    EXPECT_TRUE(dialed.error().Is(secure::ErrWrongPassword)) << dialed.error().Text();
    auto hosted = accepted.get();
    ASSERT_FALSE(hosted);
    EXPECT_TRUE(hosted.error().Is(secure::ErrWrongPassword)) << hosted.error().Text();
    EXPECT_LT(base::Now() - start, 10s) << (relay ? "relay" : "direct");
  }
}

TEST_F(EstablishTest, LockedHostRefusesEvenTheRightPassword) {
  auto accepted = AcceptNext(HostConfig({kPassword}, /*locked=*/true));
  auto dialed = Dial(viewer_->client, viewer_->ctx, host_->client.ID(), kPassword);
  ASSERT_FALSE(dialed);
  EXPECT_TRUE(dialed.error().Is(secure::ErrTooManyAttempts));
  auto hosted = accepted.get();
  ASSERT_FALSE(hosted);
  EXPECT_TRUE(hosted.error().Is(secure::ErrTooManyAttempts));
}

TEST_F(EstablishTest, BadTokensAreRefused) {
  for (const char* bad : {"abc", "0123456789abcdef0123456789abcdeg", "0123456789abcdef0123456789abcde"}) {
    auto r = RelayJoin(viewer_->client, viewer_->ctx, bad, kRoleViewer);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "token inválido");
    auto p = P2P(viewer_->client, viewer_->ctx, bad, kRoleViewer);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().Text(), "token inválido");
  }
}

TEST(DirectPathRecords, DatagramsConversationAndCandidates) {
  Token t{};
  std::copy_n("MDP1", 4, t.begin());
  EXPECT_EQ(ConvFor(t), 0x3150444Cu);
  t[0] = 1;
  EXPECT_EQ(ConvFor(t), base::LoadLE32(t.data()));

  const auto empty = RendezvousDatagram(t, kRoleHost, {});
  EXPECT_EQ(base::AsChars(base::ByteSpan(empty).subspan(22)), "null");
  const auto probe = UdpPacket(DatagramKind::kProbe, t, kRoleViewer);
  EXPECT_TRUE(FromPeer(probe, DatagramKind::kProbe, t, kRoleHost));
  EXPECT_FALSE(FromPeer(probe, DatagramKind::kProbe, t, kRoleViewer));  // own role
  EXPECT_FALSE(FromPeer(probe, DatagramKind::kProbeAnswer, t, kRoleHost));
  Token other = t;
  other[9] ^= 1;
  EXPECT_FALSE(FromPeer(probe, DatagramKind::kProbe, other, kRoleHost));

  proto::Msg peer;
  peer.Public = "203.0.113.5:4000";
  peer.Locals = {"192.168.0.9:4000", "203.0.113.5:4000", "not-an-address:1", ""};
  const auto c = Candidates(peer);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].ToString(), "203.0.113.5:4000");
  EXPECT_EQ(c[1].ToString(), "192.168.0.9:4000");
  proto::Msg none;
  none.Locals = {"x:y"};
  EXPECT_TRUE(Candidates(none).empty());
}

}  // namespace
}  // namespace quillmoor::client
