/*
 * Loopback tests for TcpConn, DialTcp and TcpListener. They cover bulk transfer both ways at once,
 * address getters, read and write deadlines that expire, persist and can change mid-wait, Close
 * from another thread waking blocked calls, half-close and EOF, and the error texts of refused and
 * malformed dials. Further cases cover dial cancellation through a Context, and listener deadlines
 * and port collisions. Most tests take a connected pair from LoopbackPair and keep one side
 * blocked on a helper thread while the test thread acts on it.
 */
#include "base/net.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/testing/loopback_pair.h"

namespace quillmoor::base {
namespace {

using std::chrono::milliseconds;

// This gives deterministic pseudo-random bytes. The seed picks the sequence, so the two directions
// carry different data, and a dropped, repeated or misplaced chunk breaks the comparison.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

// On failure it records a test failure and returns an empty pair. The caller's ASSERT on client
// and server then stops the test.
ConnPair Pair() {
  auto p = LoopbackPair();
  EXPECT_TRUE(p) << p.error().Text();
  return p ? std::move(*p) : ConnPair{};
}

// Reads until EOF (or another error), at most `limit` bytes.
Result<Bytes> ReadToEnd(TcpConn& c, size_t limit) {
  Bytes out;
  uint8_t buf[65536];
  // The loop runs until EOF. A stream of exactly `limit` bytes still succeeds; only going past
  // `limit` ends in "too much data".
  while (out.size() <= limit) {
    auto n = c.Read(buf);
    if (!n) {
      // EOF is the normal end and returns everything gathered so far.
      if (n.error().Is(ErrEOF)) return out;
      return Fail(n.error());
    }
    out.insert(out.end(), buf, buf + *n);
  }
  return Fail("too much data");
}

// ReadToEnd on a thread of its own; Get waits for it. The result comes back in a
// member rather than through std::async: GCC 12 reports a false
// -Wfree-nonheap-object where std::future's result setter destroys its temporary
// Result<Bytes> (an expected whose Error holds a std::string).
class BackgroundReadToEnd {
 public:
  BackgroundReadToEnd(TcpConn& c, size_t limit)
      : thread_([this, &c, limit] { result_ = ReadToEnd(c, limit); }) {}
  BackgroundReadToEnd(const BackgroundReadToEnd&) = delete;
  BackgroundReadToEnd& operator=(const BackgroundReadToEnd&) = delete;

  Result<Bytes> Get() {
    thread_.join();
    // Joining first makes the thread's write to result_ visible before it is moved out.
    return std::move(result_);
  }

 private:
  Result<Bytes> result_ = Fail("not read");
  std::jthread thread_;  // last: starts once result_ exists
};

TEST(TcpTest, EchoesMegabytesBothWaysAtOnce) {
  ConnPair p = Pair();
  ASSERT_TRUE(p.client && p.server);
  // 4 MiB up and 3 MiB down are more than the socket buffers hold. Both sides must therefore read
  // while they write, or the writers would stall.
  const Bytes up = Pattern(4 << 20, 1), down = Pattern(3 << 20, 2);
  p.client->SetDeadline(After(seconds(10)));
  p.server->SetDeadline(After(seconds(10)));
  auto send = [](TcpConn* c, const Bytes* b) {
    // The data goes out in 100000-byte writes. For 4 << 20 = 4194304 bytes that is 41 full writes
    // and a last one of 94304.
    for (size_t off = 0; off < b->size(); off += 100000) {
      size_t n = std::min<size_t>(100000, b->size() - off);
      if (!c->Write(ByteSpan(*b).subspan(off, n))) return false;
    }
    // The half-close lets the peer's ReadToEnd end with EOF.
    return c->CloseWrite().has_value();
  };
  auto up_sent = std::async(std::launch::async, send, p.client.get(), &up);
  auto down_sent = std::async(std::launch::async, send, p.server.get(), &down);
  // The server side is read on its own thread while this thread reads the client side, so all four
  // directions run at once.
  BackgroundReadToEnd at_server(*p.server, 8 << 20);
  auto at_client = ReadToEnd(*p.client, 8 << 20);
  EXPECT_TRUE(up_sent.get());
  EXPECT_TRUE(down_sent.get());
  auto got_up = at_server.Get();
  ASSERT_TRUE(got_up) << got_up.error().Text();
  ASSERT_TRUE(at_client) << at_client.error().Text();
  EXPECT_TRUE(*got_up == up);
  EXPECT_TRUE(*at_client == down);
}

TEST(TcpTest, AddressesMatchBothEnds) {
  ConnPair p = Pair();
  ASSERT_TRUE(p.client && p.server);
  EXPECT_EQ(p.client->RemoteAddr(), p.server->LocalAddr());
  EXPECT_EQ(p.server->RemoteAddr(), p.client->LocalAddr());
  EXPECT_TRUE(p.client->RemoteAddr().starts_with("127.0.0.1:"));
  EXPECT_GE(p.client->NativeHandle(), 0);
  EXPECT_TRUE(p.client->SetNoDelay(false));
  EXPECT_TRUE(p.client->SetKeepAlive(seconds(30)));
  EXPECT_TRUE(p.client->SetKeepAlive(Duration::zero()));
  p.client->Close();
  EXPECT_EQ(p.client->NativeHandle(), -1);
  EXPECT_EQ(p.client->RemoteAddr(), p.server->LocalAddr());  // still known after Close
}

TEST(TcpTest, ReadDeadlineTimesOutThenStreamStillWorks) {
  ConnPair p = Pair();
  ASSERT_TRUE(p.client && p.server);
  uint8_t buf[16];
  TimePoint start = Now();
  p.client->SetReadDeadline(After(milliseconds(60)));
  auto r = p.client->Read(buf);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrTimeout)) << r.error().Text();
  // The read must have waited roughly until the deadline rather than failing at once.
  EXPECT_GE(Now() - start, milliseconds(55));
  // An expired deadline keeps failing at once until it is changed.
  EXPECT_TRUE(p.client->Read(buf).error().Is(ErrTimeout));
  p.client->SetReadDeadline(kNoDeadline);
  ASSERT_TRUE(p.server->Write(AsBytes("hi")));
  auto n = p.client->Read(buf);
  ASSERT_TRUE(n) << n.error().Text();
  EXPECT_EQ(AsChars(ByteSpan(buf, *n)), "hi");
}

TEST(TcpTest, WriteDeadlineOnFullBufferThenStreamStillWorks) {
  ConnPair p = Pair();
  ASSERT_TRUE(p.client && p.server);
  // With nobody reading, a 64 MiB write cannot finish, so the write deadline has to fire.
  Bytes big(64 << 20);  // far more than both socket buffers hold
  p.client->SetWriteDeadline(After(milliseconds(100)));
  auto w = p.client->Write(big);
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().Is(ErrTimeout)) << w.error().Text();

  p.client->SetWriteDeadline(After(seconds(10)));
  p.server->SetReadDeadline(After(seconds(10)));
  // Some prefix of `big` may already be sent. The drainer takes everything, and only the last 1000
  // bytes are checked against `tail`.
  BackgroundReadToEnd drained(*p.server, 64u << 20);
  const Bytes tail = Pattern(1000, 9);
  ASSERT_TRUE(p.client->Write(tail));
  ASSERT_TRUE(p.client->CloseWrite());
  auto got = drained.Get();
  ASSERT_TRUE(got) << got.error().Text();
  ASSERT_GE(got->size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), got->end() - tail.size()));
}

TEST(TcpTest, DeadlineChangedWhileBlockedTakesEffect) {
  ConnPair p = Pair();
  ASSERT_TRUE(p.client && p.server);
  auto reader = std::async(std::launch::async, [&] {
    uint8_t b[4];
    return p.client->Read(b);
  });
  // The pause lets the reader block first with no deadline, so the new deadline reaches a call
  // that is already waiting.
  std::this_thread::sleep_for(milliseconds(50));
  TimePoint set_at = Now();
  p.client->SetReadDeadline(After(milliseconds(20)));
  ASSERT_EQ(reader.wait_for(seconds(2)), std::future_status::ready);
  auto r = reader.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrTimeout));
  // The wake must come well within a second of setting a 20ms deadline.
  EXPECT_LT(Now() - set_at, seconds(1));
}

TEST(TcpTest, CloseFromAnotherThreadWakesBlockedCalls) {
  for (bool writing : {false, true}) {
    SCOPED_TRACE(writing ? "write" : "read");
    ConnPair p = Pair();
    ASSERT_TRUE(p.client && p.server);
    // The server never reads or writes here, so a 32 MiB write and a 16-byte read both block.
    Bytes buf(writing ? 32 << 20 : 16);  // a write this big fills both socket buffers
    std::atomic<bool> started{false};
    auto blocked = std::async(std::launch::async, [&]() -> Status {
      started = true;
      if (writing) return WriteAll(*p.client, buf);
      return ReadFull(*p.client, buf);
    });
    // This waits up to about one second (500 times 2ms) for the thread to start, then 50ms more so
    // it is likely inside the blocking call.
    for (int i = 0; i < 500 && !started; ++i) std::this_thread::sleep_for(milliseconds(2));
    std::this_thread::sleep_for(milliseconds(50));
    TimePoint closed_at = Now();
    p.client->Close();
    ASSERT_EQ(blocked.wait_for(seconds(2)), std::future_status::ready);
    EXPECT_LT(Now() - closed_at, milliseconds(500));
    Status st = blocked.get();
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(ErrClosed)) << st.error().Text();
    // The peer sees the connection end.
    p.server->SetReadDeadline(After(seconds(5)));
    auto rest = ReadToEnd(*p.server, 64u << 20);
    // The server's read may end in EOF or in a reset error, but not in a timeout; either shows the
    // Close reached the peer.
    EXPECT_TRUE(rest || !rest.error().Is(ErrTimeout));
  }
}

TEST(TcpTest, CallsAfterCloseFailAndCloseIsIdempotent) {
  ConnPair p = Pair();
  ASSERT_TRUE(p.client && p.server);
  std::vector<std::jthread> closers;
  // Four threads race to Close. Clearing the vector joins them before the fifth Close and the
  // checks.
  for (int i = 0; i < 4; ++i) closers.emplace_back([&] { p.client->Close(); });
  closers.clear();
  p.client->Close();
  uint8_t b[1];
  EXPECT_TRUE(p.client->Read(b).error().Is(ErrClosed));
  EXPECT_TRUE(p.client->Write(AsBytes("x")).error().Is(ErrClosed));
  // Option setters fail after Close as well, not just I/O.
  EXPECT_FALSE(p.client->SetNoDelay(true));
}

TEST(TcpTest, PeerCloseGivesEOFAndCloseWriteKeepsReading) {
  ConnPair p = Pair();
  ASSERT_TRUE(p.client && p.server);
  ASSERT_TRUE(p.client->Write(AsBytes("abc")));
  ASSERT_TRUE(p.client->CloseWrite());
  p.server->SetReadDeadline(After(seconds(5)));
  auto got = ReadToEnd(*p.server, 100);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(AsChars(*got), "abc");
  // The other direction still works after the half-close.
  ASSERT_TRUE(p.server->Write(AsBytes("back")));
  // Closing the server after its write gives the client "back" and then EOF.
  p.server->Close();
  p.client->SetReadDeadline(After(seconds(5)));
  auto back = ReadToEnd(*p.client, 100);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(AsChars(*back), "back");
  uint8_t b[1];
  // EOF is returned again on every later read.
  EXPECT_TRUE(p.client->Read(b).error().Is(ErrEOF));
}

TEST(TcpTest, EmptyReadAndWriteReturnAtOnce) {
  ConnPair p = Pair();
  ASSERT_TRUE(p.client && p.server);
  // Empty spans return 0 at once, even though no data is waiting to be read.
  auto r = p.client->Read({});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 0u);
  auto w = p.client->Write({});
  ASSERT_TRUE(w);
  EXPECT_EQ(*w, 0u);
}

TEST(DialTcpTest, RefusedNamesTheAddress) {
  auto l = TcpListener::Listen("127.0.0.1:0");
  ASSERT_TRUE(l) << l.error().Text();
  std::string addr = (*l)->Addr().ToString();
  // Destroying the listener leaves nothing listening at `addr`, so the dial is refused.
  l->reset();
  auto c = DialTcp(addr, After(seconds(5)));
  ASSERT_FALSE(c);
  // The refusal text is exact: the cause followed by the address in parentheses.
  EXPECT_EQ(c.error().Text(), "conexão recusada (" + addr + ")");
}

TEST(DialTcpTest, BadAddressIsAnError) {
  // A missing port, a port over 65535 and a non-numeric port all fail when the address is split.
  for (const char* a : {"127.0.0.1", "127.0.0.1:99999", "localhost:x"}) {
    auto c = DialTcp(a, After(seconds(1)));
    ASSERT_FALSE(c) << a;
    EXPECT_NE(c.error().Text().find("endereço inválido"), std::string::npos);
  }
}

TEST(DialTcpTest, ResolvesLocalhost) {
  auto l = TcpListener::Listen("127.0.0.1:0");
  ASSERT_TRUE(l);
  auto c = DialTcp("localhost:" + std::to_string((*l)->Addr().port), After(seconds(5)));
  ASSERT_TRUE(c) << c.error().Text();
  auto s = (*l)->Accept(After(seconds(5)));
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ((*s)->RemoteAddr(), (*c)->LocalAddr());
}

TEST(DialTcpTest, EndedContextStopsTheDial) {
  auto l = TcpListener::Listen("127.0.0.1:0");
  ASSERT_TRUE(l);
  auto ctx = Context::New();
  // The context is already canceled, so the dial fails with the context's error, ErrCanceled.
  ctx->Cancel();
  auto c = DialTcp((*l)->Addr().ToString(), kNoDeadline, ctx.get());
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().Is(ErrCanceled)) << c.error().Text();
  // A live context leaves a successful dial alone and is not kept by the connection.
  auto live = Context::New();
  auto ok = DialTcp((*l)->Addr().ToString(), After(seconds(5)), live.get());
  ASSERT_TRUE(ok) << ok.error().Text();
  // Canceling after the dial has succeeded must not affect the connection.
  live->Cancel();
  EXPECT_TRUE((*ok)->Write(AsBytes("x")));
}

TEST(TcpListenerTest, AcceptDeadlineAndCloseWake) {
  auto l = TcpListener::Listen("127.0.0.1:0");
  ASSERT_TRUE(l) << l.error().Text();
  // Port 0 lets the OS choose, and Addr reports the port actually bound.
  EXPECT_NE((*l)->Addr().port, 0);
  auto a = (*l)->Accept(After(milliseconds(30)));
  ASSERT_FALSE(a);
  EXPECT_TRUE(a.error().Is(ErrTimeout));

  // Accept with no deadline stays blocked until Close wakes it.
  auto blocked = std::async(std::launch::async, [&] { return (*l)->Accept(); });
  std::this_thread::sleep_for(milliseconds(50));
  (*l)->Close();
  ASSERT_EQ(blocked.wait_for(seconds(2)), std::future_status::ready);
  auto r = blocked.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrClosed));
}

TEST(TcpListenerTest, PortInUseAndAllInterfaces) {
  auto l = TcpListener::Listen(":0");
  ASSERT_TRUE(l) << l.error().Text();
  // ":0" binds every interface, so the reported IP is 0.0.0.0.
  EXPECT_TRUE((*l)->Addr().IsUnspecified());
  std::string taken = "127.0.0.1:" + std::to_string((*l)->Addr().port);
  // Listening on loopback with the same port collides with the wildcard listener.
  auto again = TcpListener::Listen(taken);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(), "endereço já em uso (" + taken + ")");
}

}  // namespace
}  // namespace quillmoor::base
