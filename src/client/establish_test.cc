// Session establishment between two real clients through the real server on
// 127.0.0.1 (through the server broker under Wine): the direct path (loopback UDP)
// and the relay.
#include "client/establish.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "client/client_test_util.h"
#include "client/testing/online_pair.h"
#include "secure/derive.h"
#include "secure/errors.h"
#include "secure/handshake.h"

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

  // The host's first incoming request.
  std::optional<Incoming> FirstIncoming() {
    if (!host_->rec.WaitFor([&] { return !host_->rec.incoming.empty(); })) return std::nullopt;
    std::lock_guard lock(host_->rec.mu);
    return host_->rec.incoming.front();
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

// Someone who has seen the token in the rendezvous datagrams joins the relay
// first and fails the handshake there. That must not end the host's direct path,
// where the real technician authenticates.
TEST_F(EstablishTest, AnIntruderFailingOnTheRelayDoesNotEndTheDirectPath) {
  RunningClient intruder(server_->Addr(), server_->PublicKey(), "Intruso");
  ASSERT_TRUE(intruder.rec.WaitStatus(Status::kOnline));
  auto dialed = std::async(std::launch::async, [&] {
    return Dial(viewer_->client, viewer_->ctx, host_->client.ID(), kPassword);
  });
  auto in = FirstIncoming();
  ASSERT_TRUE(in);
  auto relay = RelayJoin(intruder.client, intruder.ctx, in->Token, kRoleViewer);
  ASSERT_TRUE(relay) << relay.error().Text();
  secure::Config guess;
  guess.Label = std::string(secure::kLabelSessionPrefix) + in->Token;
  guess.PSK = secure::DerivePSK("OUTR-ASEN", host_->client.ID());
  guess.Timeout = 10s;
  auto intruded = std::async(std::launch::async, [&] { return secure::Client(*relay, guess); });

  auto hosted = Accept(host_->client, host_->ctx, *in, HostConfig({kPassword}));
  auto technician = dialed.get();
  ASSERT_TRUE(hosted) << hosted.error().Text();
  ASSERT_TRUE(technician) << technician.error().Text();
  EXPECT_EQ(hosted->Path, kPathP2P);
  EXPECT_EQ(hosted->Peer, viewer_->client.ID());
  Exchange(*technician, *hosted);
  EXPECT_FALSE(intruded.get());
}

// The technician's direct path fails for a network reason (it registers for the
// token but never answers a probe) while someone who has seen the token fails
// the handshake on the relay: that wrong password is not the requester's.
TEST_F(EstablishTest, AnIntruderOnTheRelayIsNotChargedToTheRequester) {
  auto offer = viewer_->client.RequestSession(viewer_->ctx, host_->client.ID());
  ASSERT_TRUE(offer) << offer.error().Text();
  auto in = FirstIncoming();
  ASSERT_TRUE(in);
  EstablishOptions o;
  o.p2p.punch_limit = 500ms;
  o.partner_wait = 3s;
  auto hosted = std::async(std::launch::async, [&] {
    return Accept(host_->client, host_->ctx, *in, HostConfig({kPassword}), o);
  });
  auto silent = DirectAttempt::Open(viewer_->client, offer->token, kRoleViewer);
  ASSERT_TRUE(silent) << silent.error().Text();
  ASSERT_TRUE((*silent)->AwaitPeer(viewer_->ctx, base::After(4s), {}));

  RunningClient intruder(server_->Addr(), server_->PublicKey(), "Intruso");
  ASSERT_TRUE(intruder.rec.WaitStatus(Status::kOnline));
  auto relay = RelayJoin(intruder.client, intruder.ctx, in->Token, kRoleViewer);
  ASSERT_TRUE(relay) << relay.error().Text();
  secure::Config guess;
  guess.Label = std::string(secure::kLabelSessionPrefix) + in->Token;
  guess.PSK = secure::DerivePSK("OUTR-ASEN", host_->client.ID());
  guess.Timeout = 10s;
  auto intruded = secure::Client(*relay, guess);
  ASSERT_FALSE(intruded);
  EXPECT_TRUE(intruded.error().Is(secure::ErrWrongPassword)) << intruded.error().Text();

  auto result = hosted.get();
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().Is(secure::ErrWrongPassword)) << result.error().Text();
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

// The host takes the direct path but never answers the handshake there; it
// answers on the relay, where the viewer goes once its handshake times out.
TEST_F(EstablishTest, DirectHandshakeThatTimesOutFallsBackToTheRelay) {
  auto host_side = std::async(std::launch::async, [&]() -> base::Result<Session> {
    auto in = FirstIncoming();
    if (!in) return base::Fail("no incoming request");
    auto direct = P2P(host_->client, host_->ctx, in->Token, kRoleHost);
    if (!direct) return base::Fail(direct.error());
    auto relay = RelayJoin(host_->client, host_->ctx, in->Token, kRoleHost);
    if (!relay) return base::Fail(relay.error());
    secure::Config cfg = HostConfig({kPassword});
    cfg.Label = std::string(secure::kLabelSessionPrefix) + in->Token;
    auto conn = secure::Server(*relay, cfg);
    direct->conn->Close();  // held silent until the relay's handshake is over
    if (!conn) return base::Fail(conn.error());
    return Session{std::move(*conn), kPathRelay, in->From, in->Name};
  });
  EstablishOptions o;
  o.viewer_handshake = 1s;
  const auto start = base::Now();
  auto dialed = Dial(viewer_->client, viewer_->ctx, host_->client.ID(), kPassword, o);
  ASSERT_TRUE(dialed) << dialed.error().Text();
  EXPECT_EQ(dialed->Path, kPathRelay);
  EXPECT_LT(base::Now() - start, 14s);  // the shortened handshake limit, not 15 s
  auto hosted = host_side.get();
  ASSERT_TRUE(hosted) << hosted.error().Text();
  Exchange(*dialed, *hosted);
}

// The viewer is played by hand: it joins the relay and takes the direct path,
// then runs both handshakes at once. The host serves one path and closes the
// other: the viewer's handshake there fails soon, long before its own limit.
TEST_F(EstablishTest, AViewerOnBothPathsIsServedOnOneAndTheOtherIsClosed) {
  auto offer = viewer_->client.RequestSession(viewer_->ctx, host_->client.ID());
  ASSERT_TRUE(offer) << offer.error().Text();
  auto accepted = AcceptNext(HostConfig({kPassword}));
  auto relay = RelayJoin(viewer_->client, viewer_->ctx, offer->token, kRoleViewer);
  ASSERT_TRUE(relay) << relay.error().Text();
  auto direct = P2P(viewer_->client, viewer_->ctx, offer->token, kRoleViewer);
  ASSERT_TRUE(direct) << direct.error().Text();
  secure::Config cfg;
  cfg.Label = std::string(secure::kLabelSessionPrefix) + offer->token;
  cfg.PSK = secure::DerivePSK(kPassword, host_->client.ID());
  cfg.Timeout = 20s;
  const auto start = base::Now();
  auto relay_hs = std::async(std::launch::async, [&] { return secure::Client(*relay, cfg); });
  auto direct_hs = std::async(std::launch::async, [&] { return secure::Client(direct->conn, cfg); });
  auto hosted = accepted.get();
  ASSERT_TRUE(hosted) << hosted.error().Text();
  const bool relay_won = hosted->Path == kPathRelay;
  auto winner = (relay_won ? relay_hs : direct_hs).get();
  auto loser = (relay_won ? direct_hs : relay_hs).get();
  ASSERT_TRUE(winner) << winner.error().Text();
  EXPECT_FALSE(loser) << "both paths authenticated";
  EXPECT_LT(base::Now() - start, 10s) << "the losing path was left open";
  Session viewer_end{std::move(*winner), hosted->Path, host_->client.ID(), ""};
  Exchange(viewer_end, *hosted);
}

TEST_F(EstablishTest, HostWithoutAUsablePathGivesUpAtTheAcceptLimit) {
  // A real request whose viewer never comes: only the accept limit can end the
  // host's attempts (the other limits are far longer).
  auto offer = viewer_->client.RequestSession(viewer_->ctx, host_->client.ID());
  ASSERT_TRUE(offer) << offer.error().Text();
  auto in = FirstIncoming();
  ASSERT_TRUE(in);
  EstablishOptions o;
  o.accept_limit = 1s;
  o.host_handshake = 60s;
  o.p2p.rendezvous_limit = 60s;
  o.p2p.punch_limit = 60s;
  const auto start = base::Now();
  auto hosted = Accept(host_->client, host_->ctx, *in, HostConfig({kPassword}), o);
  const auto took = base::Now() - start;
  ASSERT_FALSE(hosted);
  EXPECT_FALSE(hosted.error().Is(secure::ErrWrongPassword)) << hosted.error().Text();
  EXPECT_FALSE(hosted.error().Is(secure::ErrTooManyAttempts)) << hosted.error().Text();
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 10s);
}

// A close datagram counts only with the session's token and the peer's role;
// a forged one with another token or the host's own role leaves the path open.
TEST_F(EstablishTest, CloseDatagramNeedsTheTokenAndThePeersRole) {
  auto accepted = AcceptNext(HostConfig({kPassword}));
  auto dialed = Dial(viewer_->client, viewer_->ctx, host_->client.ID(), kPassword);
  ASSERT_TRUE(dialed) << dialed.error().Text();
  auto hosted = accepted.get();
  ASSERT_TRUE(hosted) << hosted.error().Text();
  ASSERT_EQ(hosted->Path, kPathP2P);
  const Token token = *DecodeToken(FirstIncoming()->Token);
  Token other = token;
  other[7] ^= 0x01;
  const auto host_addr = base::ResolveUdpAddr(dialed->Conn->RemoteAddr());
  ASSERT_TRUE(host_addr);
  auto stranger = std::move(*base::UdpSocket::Bind("127.0.0.1:0"));
  for (const auto& d : {UdpPacket(DatagramKind::kClose, other, kRoleViewer),
                        UdpPacket(DatagramKind::kClose, token, kRoleHost)}) {
    ASSERT_TRUE(stranger->WriteTo(d, *host_addr));
  }
  std::this_thread::sleep_for(200ms);  // let the host's reader see them first
  Exchange(*dialed, *hosted);

  ASSERT_TRUE(stranger->WriteTo(UdpPacket(DatagramKind::kClose, token, kRoleViewer), *host_addr));
  hosted->Conn->SetReadDeadline(base::After(5s));
  uint8_t byte;
  auto r = hosted->Conn->Read({&byte, 1});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "conexão encerrada pelo outro lado");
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
