// The handshake and Conn over real loopback TCP: both roles on their own
// threads, misbehaving peers written with raw sockets, and streaming.

#include "secure/handshake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/testing/loopback_pair.h"
#include "crypto/ed25519.h"
#include "crypto/sha256.h"
#include "secure/errors.h"
#include "secure/testing_streams.h"

namespace quillmoor::secure {
namespace {

using base::Bytes;
using fakes::RecordingStream;

// The two ends of one loopback TCP connection. Client and Server take a carrier by reference: on
// success it moves into the Conn and the pointer is left empty, while on failure the caller keeps
// it.
struct Carriers {
  std::unique_ptr<base::Stream> client, server;
};

// On failure the error is recorded as a test failure and both carriers come back empty, which
// RunBoth checks before starting.
Carriers Pair() {
  auto p = base::LoopbackPair();
  EXPECT_TRUE(p) << (p ? "" : p.error().Text());
  if (!p) return {};
  return {std::move(p->client), std::move(p->server)};
}

Bytes K(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Both results start as failures reading "not run", so a run that never starts is seen as failed.
struct Both {
  base::Result<std::unique_ptr<Conn>> client = base::Fail("not run");
  base::Result<std::unique_ptr<Conn>> server = base::Fail("not run");
  Carriers left;  // carriers still held after a failure
};

// Runs Server on a thread and Client here; a side that fails closes its
// carrier, as a caller would, so the other side never waits for the timeout.
Both RunBoth(const Config& ic, const Config& rc) {
  Both out;
  Carriers c = Pair();
  if (!c.client) return out;
  {
    // The jthread joins when the block ends, so the server's result is in out before the carriers
    // are moved; the lambda's reference captures stay valid for that long.
    std::jthread server([&] {
      out.server = Server(c.server, rc);
      if (!out.server) c.server->Close();
    });
    out.client = Client(c.client, ic);
    if (!out.client) c.client->Close();
  }
  // After a success both pointers are empty here, their streams having moved into the Conns.
  out.left = std::move(c);
  return out;
}

const crypto::Ed25519PrivateKey& ServerKey() {
  static const auto key = crypto::Ed25519FromSeed(crypto::Ed25519Seed{7}).value();
  return key;
}

TEST(HandshakeTest, OutcomesOverTcp) {
  // "candidates A,B vs B" gives the responder only a PSKs list, so it reports index 1; each
  // failing case expects the same error on both sides.
  struct Case {
    const char* name;
    Config i, r;
    const base::Error* want_i;
    const base::Error* want_r;
    int matched;
  } cases[] = {
      {"candidates A,B vs B", {.Label = "session|t", .PSK = K("B")},
       {.Label = "session|t", .PSKs = {K("A"), K("B")}}, nullptr, nullptr, 1},
      {"no keys", {.Label = "control"}, {.Label = "control"}, nullptr, nullptr, 0},
      {"server identity", {.Label = "control", .VerifyKey = crypto::Ed25519PublicOf(ServerKey())},
       {.Label = "control", .Identity = ServerKey()}, nullptr, nullptr, 0},
      {"wrong psk", {.Label = "s", .PSK = K("A")}, {.Label = "s", .PSK = K("B")},
       &ErrWrongPassword, &ErrWrongPassword, 0},
      {"locked", {.Label = "s", .PSK = K("A")},
       {.Label = "s", .PSK = K("A"), .Locked = [] { return true; }}, &ErrTooManyAttempts,
       &ErrTooManyAttempts, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Both b = RunBoth(c.i, c.r);
    if (c.want_i) {
      ASSERT_FALSE(b.client);
      EXPECT_TRUE(b.client.error().Is(*c.want_i)) << b.client.error().Text();
      ASSERT_FALSE(b.server);
      EXPECT_TRUE(b.server.error().Is(*c.want_r)) << b.server.error().Text();
      // Failure leaves the carriers with the callers.
      EXPECT_TRUE(b.left.client && b.left.server);
      continue;
    }
    ASSERT_TRUE(b.client) << b.client.error().Text();
    ASSERT_TRUE(b.server) << b.server.error().Text();
    EXPECT_FALSE(b.left.client || b.left.server);  // now owned by the Conns
    Conn& ic = **b.client;
    Conn& rc = **b.server;
    EXPECT_EQ(rc.Matched(), c.matched);
    EXPECT_EQ(ic.Matched(), 0);
    EXPECT_EQ(ic.Binding(), rc.Binding());
    // Each side writes before either reads; ReadFull then fills exactly 4 and then 5 bytes of the
    // reused 16-byte buffer.
    ASSERT_TRUE(ic.Write(base::AsBytes("ping")));
    ASSERT_TRUE(rc.Write(base::AsBytes("pong!")));
    Bytes buf(16);
    ASSERT_TRUE(base::ReadFull(rc, base::MutableByteSpan(buf).first(4)));
    EXPECT_EQ(base::AsChars(base::ByteSpan(buf).first(4)), "ping");
    ASSERT_TRUE(base::ReadFull(ic, base::MutableByteSpan(buf).first(5)));
    EXPECT_EQ(base::AsChars(base::ByteSpan(buf).first(5)), "pong!");
  }
}

// RecordingStream wraps the client carrier so the test can see what the initiator wrote; rec stays
// a raw pointer for inspection while the unique_ptr owns the stream.
TEST(HandshakeTest, WrongServerKeyStopsBeforeTheConfirmation) {
  const auto other = crypto::Ed25519FromSeed(crypto::Ed25519Seed{8}).value();
  Carriers c = Pair();
  auto* rec = new RecordingStream(std::move(c.client));
  std::unique_ptr<base::Stream> client(rec);
  base::Result<std::unique_ptr<Conn>> server = base::Fail("not run");
  {
    std::jthread t([&] { server = Server(c.server, {.Label = "control", .Identity = ServerKey()}); });
    auto r = Client(client, {.Label = "control", .VerifyKey = crypto::Ed25519PublicOf(other)});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(ErrServerIdentity));
    // This error's text carries no "handshake: " prefix, unlike the read errors.
    EXPECT_EQ(r.error().Text(), "identidade do servidor inválida");
    EXPECT_EQ(rec->write_sizes(), std::vector<size_t>{52});  // the hello only
    // Closing here, before the jthread joins at the end of the block, is what ends the server's
    // wait for confirm-i.
    client->Close();
  }
  // The responder saw the stream end where confirm-i should have begun.
  ASSERT_FALSE(server);
  EXPECT_TRUE(server.error().Is(base::ErrEOF)) << server.error().Text();
  EXPECT_EQ(server.error().Text(), "handshake: EOF");
}

// 60 bytes: a text banner of another protocol padded with newlines, longer than a hello, so a
// 52-byte read completes and the magic check fails.
TEST(HandshakeTest, ForeignPeerIsIncompatible) {
  Bytes ssh(60, '\n');
  const std::string_view banner = "SSH-2.0-OpenSSH_9.2p1 Debian\r\n";
  std::copy(banner.begin(), banner.end(), ssh.begin());
  // A foreign client talking to a responder.
  {
    Carriers c = Pair();
    // The banner is written before Server runs on this same thread, so the bytes are already
    // waiting for its read.
    ASSERT_TRUE(c.client->Write(ssh));
    auto r = Server(c.server, {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(ErrIncompatible));
    EXPECT_EQ(r.error().Text(), "handshake: protocolo incompatível");
  }
  // A foreign server answering an initiator.
  {
    Carriers c = Pair();
    // The banner is queued for the initiator, which writes its own hello that nobody reads and
    // then reads the first 52 banner bytes; the 5-second timeout bounds the case if it waits.
    ASSERT_TRUE(c.server->Write(ssh));
    auto r = Client(c.client, {.Timeout = std::chrono::seconds(5)});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(ErrIncompatible));
  }
}

// A fake responder written on the raw carrier: reads the hello, then acts.
using FakeAct = std::function<void(base::Stream&, Responder&, const Hello&)>;
// Reads the initiator's 52-byte hello and gives up without acting if that read fails; the
// default-config Responder lets an act send a genuine reply.
void RunFakeResponder(base::Stream& s, const FakeAct& act) {
  Hello hello;
  if (!base::ReadFull(s, hello)) return;
  auto r = Responder::Start({}).value();
  act(s, r, hello);
}

TEST(HandshakeTest, PeerVanishingOrFallingSilent) {
  // Sends R's bare 52-byte hello, as the responder has no Identity, so the initiator gets past its
  // hello step; returns whether the write succeeded.
  auto answer_hello = [](base::Stream& s, Responder& r, const Hello& hello) {
    auto reply = r.OnPeerHello(hello).value();
    return base::WriteAll(s, reply).has_value();
  };
  struct Case {
    const char* name;
    FakeAct act;
    const base::Error* want;
    const char* text;  // "" when any text will do
  } cases[] = {
      {"closes before its hello", [](base::Stream& s, Responder&, const Hello&) { s.Close(); }, &base::ErrEOF,
       "handshake: EOF"},
      {"closes inside its hello",
       [](base::Stream& s, Responder&, const Hello&) {
         (void)s.Write(base::AsBytes("MDS1 and then nothing"));
         // The 21 bytes begin with the magic but stop short of 52, so the close lands inside the
         // hello read, giving ErrUnexpectedEOF rather than ErrEOF.
         s.Close();
       },
       &base::ErrUnexpectedEOF, "handshake: EOF inesperado"},
      {"silent from the start", [](base::Stream&, Responder&, const Hello&) {}, &base::ErrTimeout,
       "handshake: tempo esgotado"},
      {"closes after confirm-i",
       [&](base::Stream& s, Responder& r, const Hello& h) {
         (void)answer_hello(s, r, h);
         // Reading confirm-i first places the close where the verdict byte should arrive, and a
         // failed verdict read is reported as ErrWrongPassword.
         Confirmation c;
         (void)base::ReadFull(s, c);
         s.Close();
       },
       &ErrWrongPassword, "senha incorreta"},
      {"silent at the verdict",
       [&](base::Stream& s, Responder& r, const Hello& h) {
         (void)answer_hello(s, r, h);
       },
       &ErrWrongPassword, "senha incorreta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Carriers p = Pair();
    // Set once Client returns, so the fake's wait loop, at most 500 × 10 ms = 5 s, ends early;
    // until then the carrier stays open and the silent cases end by the initiator's own timeout,
    // not by EOF.
    std::atomic<bool> done{false};
    base::Result<std::unique_ptr<Conn>> r = base::Fail("not run");
    {
      std::jthread fake([&] {
        RunFakeResponder(*p.server, c.act);
        // Stay connected (unless closed above) until the initiator gives up.
        for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(base::milliseconds(10));
      });
      // 300 ms bounds the silent cases, and each expected error text is compared in full.
      r = Client(p.client, {.Timeout = base::milliseconds(300)});
      done = true;
    }
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(*c.want)) << r.error().Text();
    EXPECT_EQ(r.error().Text(), c.text);
  }
}

// Runs once with matching keys and once with mismatched ones; each direction must see exactly two
// deadlines, one about 9 s from the start and then kNoDeadline, on failure as well as on success.
TEST(HandshakeTest, DeadlineSetForTheHandshakeAndClearedAfter) {
  for (bool succeed : {true, false}) {
    SCOPED_TRACE(succeed);
    Carriers c = Pair();
    auto* rec = new RecordingStream(std::move(c.client));
    std::unique_ptr<base::Stream> client(rec);
    const base::TimePoint before = base::Now();
    base::Result<std::unique_ptr<Conn>> r = base::Fail("not run");
    {
      std::jthread t([&] {
        auto s = Server(c.server, {.PSK = K("x")});
        // Closing on failure keeps the client from waiting on a server that has stopped.
        if (!s) c.server->Close();
      });
      r = Client(client, {.PSK = K(succeed ? "x" : "y"), .Timeout = std::chrono::seconds(9)});
    }
    EXPECT_EQ(r.has_value(), succeed);
    for (const auto& d : {rec->read_deadlines(), rec->write_deadlines()}) {
      ASSERT_EQ(d.size(), 2u);
      // The first deadline must fall between 9 s after before and 9 s after the handshake
      // returned.
      EXPECT_GE(d[0], before + std::chrono::seconds(9));
      EXPECT_LE(d[0], base::Now() + std::chrono::seconds(9));
      EXPECT_EQ(d[1], base::kNoDeadline);
    }
  }
}

TEST(ConnTcpTest, StreamsMegabytesBothWaysAtOnce) {
  Both b = RunBoth({.PSK = K("k")}, {.PSK = K("k")});
  ASSERT_TRUE(b.client && b.server);
  // 8 << 20 is 8,388,608 bytes in each direction; each side has a writer and a reader on its own
  // thread, all four running at once.
  constexpr size_t kTotal = 8 << 20;
  struct Side {
    Conn* conn;
    crypto::Digest sent, received;
    bool write_ok = false, read_ok = false;
  } sides[2] = {{b.client->get(), {}, {}}, {b.server->get(), {}, {}}};
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 2; ++i) {
      Side& side = sides[i];
      threads.emplace_back([&side, i] {  // writer: uneven sizes, some above a record
        crypto::Sha256Hasher h;
        Bytes chunk(100000);
        size_t sent = 0;
        for (uint32_t n = 0; sent < kTotal; ++n) {
          // Piece length is 1 + (n*7919 + i) % 100000, so from 1 to 100000, capped by what
          // remains; for n = 13 and i = 0 it is 102947 % 100000 + 1 = 2948.
          const size_t len = std::min<size_t>(kTotal - sent, 1 + (n * 7919 + i) % chunk.size());
          // The pattern depends on n, j and the side, so the two directions carry different bytes.
          for (size_t j = 0; j < len; ++j) chunk[j] = static_cast<uint8_t>(n + j * (i + 3));
          const base::ByteSpan piece(chunk.data(), len);
          if (!side.conn->Write(piece)) return;
          h.Update(piece);
          sent += len;
        }
        side.sent = h.Final();
        side.write_ok = true;
      });
      threads.emplace_back([&side] {  // reader
        crypto::Sha256Hasher h;
        Bytes buf(50000);
        for (size_t got = 0; got < kTotal;) {
          // It never asks for more than what remains, so the reader does not block waiting for
          // bytes past kTotal.
          auto n = side.conn->Read(base::MutableByteSpan(buf).first(std::min(buf.size(), kTotal - got)));
          if (!n) return;
          h.Update(base::ByteSpan(buf).first(*n));
          got += *n;
        }
        side.received = h.Final();
        side.read_ok = true;
      });
    }
  }
  // The flags are set only when a thread reached its full total; the hashes then compare what each
  // side sent with what the other side received.
  for (const Side& s : sides) ASSERT_TRUE(s.write_ok && s.read_ok);
  EXPECT_EQ(sides[0].sent, sides[1].received);
  EXPECT_EQ(sides[1].sent, sides[0].received);
}

TEST(ConnTcpTest, CloseWakesABlockedRead) {
  Both b = RunBoth({}, {});
  ASSERT_TRUE(b.client && b.server);
  Conn& c = **b.client;
  base::Result<size_t> r = 0;
  {
    std::jthread reader([&] {
      Bytes buf(10);
      r = c.Read(buf);
    });
    // 100 ms gives the reader time to block inside Read before Close; the timing is not enforced.
    std::this_thread::sleep_for(base::milliseconds(100));
    c.Close();
  }
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::ErrClosed)) << r.error().Text();
  // The peer sees the end of the stream at a record boundary.
  Bytes buf(10);
  auto peer = (*b.server)->Read(buf);
  ASSERT_FALSE(peer);
  EXPECT_TRUE(peer.error().Is(base::ErrEOF));
}

}  // namespace
}  // namespace quillmoor::secure
