// Bad input on the way to a session: useless "peer" messages, foreign datagrams
// on the punching socket, unusable addresses, a relay partner that sends garbage.
// Each ends in a clean error within its time limit, and failed attempts leave no
// socket or thread behind. The real server runs on 127.0.0.1 (through the server
// broker under Wine). Also: the punching listener does not swallow the first data
// of a peer that is ahead.
#include <gtest/gtest.h>

#include <future>

#include "client/client_test_util.h"
#include "client/establish.h"
#include "client/fake_server_test_util.h"
#include "client/testing/online_pair.h"
#include "client/testing/process_usage.h"
#include "kcp/conn.h"
#include "secure/derive.h"
#include "secure/errors.h"

namespace quillmoor::client {
namespace {

constexpr const char* kPassword = "AB3D-EF7H";

// Short limits for attempts that are meant to fail.
EstablishOptions Quick() {
  EstablishOptions o;
  o.viewer_handshake = 1s;
  o.host_handshake = 1s;
  o.accept_limit = 5s;
  o.p2p.rendezvous_limit = 400ms;
  o.p2p.punch_limit = 400ms;
  return o;
}

bool StopsAtOnce(const base::Error& e) {
  return e.Is(secure::ErrWrongPassword) || e.Is(secure::ErrTooManyAttempts);
}

// The host's end of the direct path, played by hand on a UDP socket of its own.
struct HandHost {
  explicit HandHost(const Token& t) : token(t) {}

  // Registers with the server's rendezvous until the viewer's first probe
  // arrives; returns the viewer's address.
  std::optional<base::NetAddr> MeetViewer(const base::NetAddr& server) {
    uint8_t buf[2048];
    for (int round = 0; round < 20; ++round) {
      (void)sock->WriteTo(RendezvousDatagram(token, kRoleHost, locals), server);
      sock->SetReadDeadline(base::After(100ms));
      base::NetAddr from;
      while (auto n = sock->ReadFrom(buf, &from)) {
        if (FromPeer({buf, *n}, DatagramKind::kProbe, token, kRoleHost)) return from;
      }
    }
    return std::nullopt;
  }

  Token token;
  std::vector<std::string> locals;  // the local addresses it announces
  std::unique_ptr<base::UdpSocket> sock = std::move(*base::UdpSocket::Bind("127.0.0.1:0"));
};

// Datagrams that must not count as the peer's: wrong token, the viewer's own role,
// other kinds, cut short, too large, KCP-sized but of another conversation, noise.
std::vector<base::Bytes> ForeignDatagrams(const Token& token) {
  Token other = token;
  other[15] ^= 0x80;
  base::Bytes wrong_conv(64, 0x11);
  base::StoreLE32(wrong_conv.data(), ConvFor(token) ^ 0x01000000);
  base::Bytes short_conv(23, 0);
  base::StoreLE32(short_conv.data(), ConvFor(token));
  base::Bytes truncated = UdpPacket(DatagramKind::kProbeAnswer, token, kRoleHost);
  truncated.pop_back();
  return {
      {},
      base::Bytes{'M', 'D', 'P', '1'},
      truncated,
      UdpPacket(DatagramKind::kProbeAnswer, other, kRoleHost),
      UdpPacket(DatagramKind::kProbe, other, kRoleHost),
      UdpPacket(DatagramKind::kProbeAnswer, token, kRoleViewer),
      UdpPacket(DatagramKind::kRendezvous, token, kRoleHost),
      UdpPacket(DatagramKind::kClose, token, kRoleHost),
      wrong_conv,
      short_conv,
      base::Bytes(4000, 0xAB),  // larger than the listening buffer
      base::Bytes(300, 0x00),
  };
}

using Datagrams = std::function<std::vector<base::Bytes>(const Token&)>;

class BadInputTest : public testing::OnlinePairTest {
 protected:
  BadInputTest() : OnlinePairTest({.connect_burst = 1000}) {}  // many sessions

  size_t IncomingSeen() {
    std::lock_guard lock(host_->rec.mu);
    return host_->rec.incoming.size();
  }
  // The host's request after the first `seen` ones.
  std::optional<Incoming> NextIncoming(size_t seen) {
    if (!host_->rec.WaitFor([&] { return host_->rec.incoming.size() > seen; })) return std::nullopt;
    std::lock_guard lock(host_->rec.mu);
    return host_->rec.incoming[seen];
  }

  // The viewer's direct attempt towards a host played by hand. Once the viewer
  // probes, a stranger sends it `foreign` datagrams, then the hand-played host
  // sends `own` ones. `hand` gets the hand-played host's address; it announces
  // `host_locals` as its local addresses.
  base::Result<DirectPath> PunchWith(const Datagrams& foreign, const Datagrams& own,
                                     base::NetAddr* hand = nullptr,
                                     std::vector<std::string> host_locals = {}) {
    auto offer = viewer_->client.RequestSession(viewer_->ctx, host_->client.ID());
    if (!offer) return base::Fail(offer.error());
    HandHost h(*DecodeToken(offer->token));
    h.locals = std::move(host_locals);
    if (hand) *hand = h.sock->LocalAddr();
    P2POptions o;
    o.rendezvous_limit = 2s;
    o.punch_limit = 1s;
    auto attempt = std::async(std::launch::async, [&] {
      return P2P(viewer_->client, viewer_->ctx, offer->token, kRoleViewer, o);
    });
    auto viewer_addr = h.MeetViewer(*base::ResolveUdpAddr(server_->Addr()));
    EXPECT_TRUE(viewer_addr) << "the viewer never probed";
    if (viewer_addr) {
      auto stranger = std::move(*base::UdpSocket::Bind("127.0.0.1:0"));
      for (const auto& d : foreign(h.token)) (void)stranger->WriteTo(d, *viewer_addr);
      for (const auto& d : own(h.token)) (void)h.sock->WriteTo(d, *viewer_addr);
    }
    return attempt.get();
  }

  // Dial over the relay (ForceRelay) against a partner that writes `garbage`,
  // then closes or stays silent.
  base::Result<Session> DialGarbageRelay(const base::Bytes& garbage, bool close_after) {
    viewer_->client.ForceRelay = true;
    const size_t seen = IncomingSeen();
    auto dialed = std::async(std::launch::async, [&] {
      return Dial(viewer_->client, viewer_->ctx, host_->client.ID(), kPassword, Quick());
    });
    std::unique_ptr<base::Stream> partner;
    if (auto in = NextIncoming(seen)) {
      auto joined = RelayJoin(host_->client, host_->ctx, in->Token, kRoleHost);
      EXPECT_TRUE(joined) << joined.error().Text();
      if (joined) partner = std::move(*joined);
    }
    if (partner) {
      EXPECT_TRUE(base::WriteAll(*partner, garbage));
      if (close_after) partner->Close();
    }
    auto r = dialed.get();
    viewer_->client.ForceRelay = false;
    return r;
  }

  // Accept against a viewer whose relay partner writes `garbage` and which never
  // takes the direct path.
  base::Result<Session> AcceptGarbageRelay(const base::Bytes& garbage) {
    const size_t seen = IncomingSeen();
    auto offer = viewer_->client.RequestSession(viewer_->ctx, host_->client.ID());
    if (!offer) return base::Fail(offer.error());
    auto in = NextIncoming(seen);
    if (!in) return base::Fail("no incoming request");
    secure::Config cfg;
    cfg.PSKs.push_back(secure::DerivePSK(kPassword, host_->client.ID()));
    auto accepted = std::async(std::launch::async, [&] {
      return Accept(host_->client, host_->ctx, *in, cfg, Quick());
    });
    auto partner = RelayJoin(viewer_->client, viewer_->ctx, offer->token, kRoleViewer);
    EXPECT_TRUE(partner) << partner.error().Text();
    if (partner) {
      EXPECT_TRUE(base::WriteAll(**partner, garbage));
    }
    return accepted.get();
  }

  // A wrong password between the real Dial and Accept; both results.
  std::pair<base::Result<Session>, base::Result<Session>> WrongPassword() {
    const size_t seen = IncomingSeen();
    secure::Config cfg;
    cfg.PSKs.push_back(secure::DerivePSK(kPassword, host_->client.ID()));
    EstablishOptions o = Quick();
    o.viewer_handshake = o.host_handshake = 3s;
    auto accepted = std::async(std::launch::async, [&]() -> base::Result<Session> {
      auto in = NextIncoming(seen);
      if (!in) return base::Fail("no incoming request");
      return Accept(host_->client, host_->ctx, *in, cfg, o);
    });
    auto dialed = Dial(viewer_->client, viewer_->ctx, host_->client.ID(), "ERRA-DA00", o);
    return {std::move(dialed), accepted.get()};
  }
};

Datagrams Only(DatagramKind kind) {
  return [kind](const Token& t) { return std::vector<base::Bytes>{UdpPacket(kind, t, kRoleHost)}; };
}

TEST_F(BadInputTest, ForeignDatagramsOnThePunchingSocketAreIgnored) {
  const Datagrams early_kcp = [](const Token& t) {
    base::Bytes seg(24, 0);
    base::StoreLE32(seg.data(), ConvFor(t));
    return std::vector<base::Bytes>{seg};
  };
  // A candidate where nothing listens: the viewer's probes to it come back as
  // "port unreachable", which Windows would report on the next read of the socket.
  const std::string closed_port = [] {
    auto s = std::move(*base::UdpSocket::Bind("127.0.0.1:0"));
    return s->LocalAddr().ToString();
  }();
  const struct {
    const char* name;
    Datagrams own;  // what the real peer sends after the foreign datagrams
    std::vector<std::string> locals;  // what the real peer announces besides its address
    bool reached;
  } cases[] = {
      {"probe answer", Only(DatagramKind::kProbeAnswer), {}, true},
      {"probe", Only(DatagramKind::kProbe), {}, true},
      {"early KCP segment", early_kcp, {}, true},
      {"probe answer, and a candidate where nothing listens", Only(DatagramKind::kProbeAnswer),
       {closed_port}, true},
      {"nothing", [](const Token&) { return std::vector<base::Bytes>{}; }, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::NetAddr hand;
    auto r = PunchWith(ForeignDatagrams, c.own, &hand, c.locals);
    if (!c.reached) {
      ASSERT_FALSE(r) << "recorded " << r->conn->RemoteAddr();
      EXPECT_EQ(r.error().Text(), "p2p: perfuração de NAT falhou");
      continue;
    }
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->conn->RemoteAddr(), hand.ToString());  // not the stranger's
    EXPECT_EQ(r->label, kPathP2P);
    r->conn->Close();
  }
}

TEST_F(BadInputTest, FirstDataOfAPeerThatIsAheadIsNotLost) {
  auto offer = viewer_->client.RequestSession(viewer_->ctx, host_->client.ID());
  ASSERT_TRUE(offer) << offer.error().Text();
  HandHost h(*DecodeToken(offer->token));
  P2POptions o;
  o.rendezvous_limit = 2s;
  auto attempt = std::async(std::launch::async, [&] {
    return P2P(viewer_->client, viewer_->ctx, offer->token, kRoleViewer, o);
  });
  auto viewer_addr = h.MeetViewer(*base::ResolveUdpAddr(server_->Addr()));
  ASSERT_TRUE(viewer_addr);
  ASSERT_TRUE(h.sock->WriteTo(UdpPacket(DatagramKind::kProbeAnswer, h.token, kRoleHost), *viewer_addr));
  {
    h.sock->SetReadDeadline(base::kNoDeadline);  // MeetViewer's would end the connection's reader
    auto ahead = kcp::NewConn(std::move(h.sock), *viewer_addr, ConvFor(h.token), {});
    ASSERT_TRUE(ahead);
    auto sent = base::WriteAll(**ahead, base::AsBytes("adiantado"));
    ASSERT_TRUE(sent) << sent.error().Text();
  }
  auto r = attempt.get();
  ASSERT_TRUE(r) << r.error().Text();
  uint8_t buf[9];
  r->conn->SetReadDeadline(base::After(3s));
  ASSERT_TRUE(base::ReadFull(*r->conn, buf));
  EXPECT_EQ(base::AsChars(buf), "adiantado");
  r->conn->Close();
}

TEST_F(BadInputTest, RelayPartnerSendingGarbageGivesACleanError) {
  const struct {
    const char* name;
    base::Bytes garbage;
    bool close_after;
  } cases[] = {
      {"a hello of another protocol", base::Bytes(52, 0xEE), false},
      {"a few bytes, then the end", base::Bytes{'o', 'i'}, true},
      {"a few bytes, then silence", base::Bytes(10, 0x42), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = base::Now();
    auto dialed = DialGarbageRelay(c.garbage, c.close_after);
    ASSERT_FALSE(dialed);
    EXPECT_EQ(dialed.error().Text(), "o outro computador não respondeu");
    EXPECT_LT(base::Now() - start, 5s);
  }
  // The host side: garbage is never taken for a wrong password (which would count
  // towards the lock-out).
  const auto start = base::Now();
  auto accepted = AcceptGarbageRelay(base::Bytes(52, 0xEE));
  ASSERT_FALSE(accepted);
  EXPECT_FALSE(StopsAtOnce(accepted.error())) << accepted.error().Text();
  EXPECT_LT(base::Now() - start, 5s);
}

TEST(BadInputStandalone, UnusableServerAddressesFailBothPaths) {
  const std::string token(32, 'a');
  for (const char* addr : {"127.0.0.1:99999", "127.0.0.1", "127.0.0.1:"}) {
    SCOPED_TRACE(addr);
    Client c;
    c.ServerAddr = addr;
    auto p = P2P(c, base::Context::New(), token, kRoleViewer);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().Text(), "endereço inválido: \"" + std::string(addr) + "\"");
    auto r = RelayJoin(c, base::Context::New(), token, kRoleHost);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "endereço inválido: \"" + std::string(addr) + "\"");
  }
}

TEST(BadInputStandalone, UselessPeerMessagesFailTheDirectPath) {
  const std::string token = "00112233445566778899aabbccddeeff";
  auto silent = std::move(*base::UdpSocket::Bind("127.0.0.1:0"));
  const struct {
    const char* name;
    std::string token, pub;
    std::vector<std::string> locals;
    const char* error;
  } cases[] = {
      {"no address at all", token, "", {}, "p2p: sem endereços do outro lado"},
      {"only texts that do not resolve", token, "1.2.3.4", {"", "1.2.3.4:70000", "a:b:c", "5.6.7.8:"},
       "p2p: sem endereços do outro lado"},
      {"another session's token", std::string(32, 'e'), "127.0.0.1:9", {}, "p2p: sem resposta de rendezvous"},
      {"a peer that never answers", token, silent->LocalAddr().ToString(), {}, "p2p: perfuração de NAT falhou"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    proto::Msg peer;
    peer.T = "peer";
    peer.Token = c.token;
    peer.Public = c.pub;
    peer.Locals = c.locals;
    FakeServer fake([&](secure::Conn& conn, int) {
      proto::Msg welcome;
      welcome.T = "welcome";
      welcome.ID = "111111111";
      (void)proto::WriteMsg(conn, welcome);
      for (int i = 0; i < 100 && proto::WriteMsg(conn, peer); ++i) std::this_thread::sleep_for(20ms);
    });
    RunningClient client(fake.Addr(), fake.Key(), "PC");
    ASSERT_TRUE(client.rec.WaitStatus(Status::kOnline));
    const auto start = base::Now();
    auto r = P2P(client.client, client.ctx, token, kRoleViewer, Quick().p2p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.error);
    EXPECT_LT(base::Now() - start, 2s);
  }
}

TEST_F(BadInputTest, FailedAttemptsLeaveNoSocketOrThreadBehind) {
  // The process-wide deadline timer is started once and lives on: start it now.
  (void)base::Context::New()->WithTimeout(1s);
  // GoogleTest makes its state for a thread on first use (on Windows with a thread
  // of its own that watches this one): make it now.
  { SCOPED_TRACE("warm-up"); }
  const uint16_t port = server_->Port();
  const testing::ProcessUsage before = testing::MeasureProcessUsage(port);
  ASSERT_EQ(before.error, "");

  const base::Bytes hello_of_another_kind(52, 0xEE);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto punched = PunchWith(ForeignDatagrams, [](const Token&) { return std::vector<base::Bytes>{}; });
    ASSERT_FALSE(punched);
    auto unknown = P2P(viewer_->client, viewer_->ctx, std::string(32, 'c'), kRoleViewer, Quick().p2p);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().Text(), "p2p: sem resposta de rendezvous");
    auto [dialed, accepted] = WrongPassword();
    ASSERT_FALSE(dialed);
    EXPECT_TRUE(dialed.error().Is(secure::ErrWrongPassword)) << dialed.error().Text();
    ASSERT_FALSE(accepted);
    ASSERT_FALSE(DialGarbageRelay(hello_of_another_kind, false));
    ASSERT_FALSE(AcceptGarbageRelay(hello_of_another_kind));
    auto bad_token = Accept(host_->client, host_->ctx, Incoming{"abc", "111111111", "X"}, {}, Quick());
    ASSERT_FALSE(bad_token);
    EXPECT_EQ(bad_token.error().Text(), "token inválido");
  }

  // Losing attempts and closing connections finish in the background: wait for them.
  auto after = testing::MeasureProcessUsage(port);
  for (int i = 0; i < 200 && (after.handles != before.handles || after.threads > before.threads); ++i) {
    std::this_thread::sleep_for(50ms);
    after = testing::MeasureProcessUsage(port);
  }
  ASSERT_EQ(after.error, "");
  const auto describe = [](const testing::ProcessUsage& u) {
    return std::to_string(u.threads) + " threads;" + u.detail;
  };
  EXPECT_EQ(after.handles, before.handles) << "before: " << describe(before)
                                           << "\nafter: " << describe(after);
  EXPECT_LE(after.threads, before.threads) << "before: " << describe(before)
                                           << "\nafter: " << describe(after);
}

}  // namespace
}  // namespace quillmoor::client
