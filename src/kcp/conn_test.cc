// The datagram connection over real UDP sockets on 127.0.0.1.

#include "kcp/conn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "base/testing/loopback_udp.h"
#include "kcp/kcp_test_util.h"
#include "kcp/udp_forwarder.h"

namespace quillmoor::kcp {
namespace {

using base::Bytes;
using base::NetAddr;
using base::UdpSocket;
using base::testing::BindLoopback;
using testing::Pattern;
using namespace std::chrono_literals;

constexpr uint32_t kConv = 0x12345678;
const Bytes kBye = {'B', 'Y', 'E', '!', 0x05, 'T'};

std::unique_ptr<Conn> Make(std::unique_ptr<UdpSocket> s, NetAddr peer, Options o = {}) {
  auto c = NewConn(std::move(s), peer, kConv, std::move(o));
  EXPECT_TRUE(c.has_value());
  return std::move(*c);
}

Options WithClose(Options o = {}) {
  o.CloseMsg = kBye;
  o.IsClose = [](base::ByteSpan d) { return Bytes(d.begin(), d.end()) == kBye; };
  return o;
}

struct ConnPair {
  std::unique_ptr<Conn> a, b;
};

ConnPair MakePair(Options oa = {}, Options ob = {}) {
  auto sa = BindLoopback(), sb = BindLoopback();
  const NetAddr aa = sa->LocalAddr(), ab = sb->LocalAddr();
  return {Make(std::move(sa), ab, std::move(oa)), Make(std::move(sb), aa, std::move(ob))};
}

// Reads exactly n bytes within `limit`.
Bytes ReadN(Conn& c, size_t n, base::Duration limit = 20s) {
  c.SetReadDeadline(base::After(limit));
  Bytes out(n);
  base::Status st = base::ReadFull(c, out);
  EXPECT_TRUE(st.has_value()) << (st ? "" : st.error().Text());
  c.SetReadDeadline(base::kNoDeadline);
  return out;
}

// Writes `data` in 64 KiB pieces.
void WriteAllChunks(Conn& c, const Bytes& data) {
  for (size_t at = 0; at < data.size(); at += 65536) {
    const size_t n = std::min<size_t>(65536, data.size() - at);
    auto r = c.Write(base::ByteSpan(data).subspan(at, n));
    ASSERT_TRUE(r.has_value()) << r.error().Text();
  }
}

TEST(KcpConn, EchoesMegabytesBothWaysAtOnce) {
  ConnPair p = MakePair();
  const Bytes ab = Pattern(3 << 20, 1), ba = Pattern(3 << 20, 2);
  Bytes got_ab, got_ba;
  {
    // Generous limits: UDP under Wine is far slower than on Linux.
    std::jthread wa([&] { WriteAllChunks(*p.a, ab); });
    std::jthread wb([&] { WriteAllChunks(*p.b, ba); });
    std::jthread ra([&] { got_ba = ReadN(*p.a, ba.size(), 120s); });
    std::jthread rb([&] { got_ab = ReadN(*p.b, ab.size(), 120s); });
  }
  EXPECT_TRUE(got_ab == ab);
  EXPECT_TRUE(got_ba == ba);
  EXPECT_EQ(p.a->RemoteAddr(), p.b->LocalAddr().ToString());
}

TEST(KcpConn, ReceivedDataOutlivesThePeersCloseDatagram) {
  ConnPair p = MakePair(WithClose(), WithClose());
  const Bytes data = Pattern(50000);
  ASSERT_TRUE(p.a->Write(data).has_value());
  // Let the data arrive before the close, then close without b reading.
  std::this_thread::sleep_for(200ms);
  p.a->Close();
  // b learns of the close: its writes fail with the peer's reason.
  base::Result<size_t> w;
  for (int i = 0; i < 200; ++i) {
    w = p.b->Write(Pattern(1));
    if (!w) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(w.has_value());
  EXPECT_TRUE(w.error().Is(ErrPeerClosed)) << w.error().Text();
  EXPECT_TRUE(ReadN(*p.b, data.size()) == data);
  Bytes more(10);
  auto r = p.b->Read(more);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(ErrPeerClosed));
  EXPECT_EQ(r.error().Text(), "conexão encerrada pelo outro lado");
  // The closing side: its own reason, for reads and writes.
  auto wa = p.a->Write(Pattern(10));
  ASSERT_FALSE(wa.has_value());
  EXPECT_TRUE(wa.error().Is(ErrConnClosed));
  auto ra = p.a->Read(more);
  ASSERT_FALSE(ra.has_value());
  EXPECT_TRUE(ra.error().Is(ErrConnClosed));
}

TEST(KcpConn, CloseSendsTheCloseDatagramThreeTimesOnce) {
  auto watcher = BindLoopback();
  auto s = BindLoopback();
  auto c = Make(std::move(s), watcher->LocalAddr(), WithClose());
  c->Close();
  c->Close();
  int closes = 0;
  watcher->SetReadDeadline(base::After(300ms));
  Bytes buf(2048);
  while (auto n = watcher->ReadFrom(buf, nullptr)) {
    if (Bytes(buf.begin(), buf.begin() + *n) == kBye) ++closes;
  }
  EXPECT_EQ(closes, 3);
}

TEST(KcpConn, ReadDeadlines) {
  ConnPair p = MakePair();
  Bytes buf(100);
  // A deadline in the past: at once.
  p.b->SetReadDeadline(base::Now() - 1s);
  auto r = p.b->Read(buf);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(base::ErrTimeout));
  EXPECT_EQ(r.error().Text().rfind("i/o timeout", 0), 0u) << r.error().Text();
  // A blocked Read whose deadline is moved into the past returns promptly.
  p.b->SetReadDeadline(base::After(60s));
  const base::TimePoint start = base::Now();
  std::jthread mover([&] {
    std::this_thread::sleep_for(100ms);
    p.b->SetReadDeadline(base::Now());
  });
  r = p.b->Read(buf);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(base::ErrTimeout));
  EXPECT_LT(base::Now() - start, 5s);
  mover.join();
  // A later deadline lets a new Read wait again, and the connection still works.
  p.b->SetReadDeadline(base::After(10s));
  ASSERT_TRUE(p.a->Write(Pattern(7)).has_value());
  r = p.b->Read(buf);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 7u);
}

TEST(KcpConn, WriteDeadlineWhenThePeerStopsReading) {
  Options small;
  small.SndWnd = 8;
  small.RcvWnd = 8;
  ConnPair p = MakePair(small, small);
  p.a->SetWriteDeadline(base::After(300ms));
  base::Result<size_t> w;
  const Bytes chunk = Pattern(4096);
  for (int i = 0; i < 10000; ++i) {
    w = p.a->Write(chunk);
    if (!w) break;
  }
  ASSERT_FALSE(w.has_value());
  EXPECT_TRUE(w.error().Is(base::ErrTimeout));
  EXPECT_EQ(w.error().Text().rfind("i/o timeout", 0), 0u) << w.error().Text();
  // The connection stays open: after reading, writing works again.
  p.a->SetWriteDeadline(base::kNoDeadline);
  Bytes buf(65536);
  p.b->SetReadDeadline(base::After(5s));
  EXPECT_TRUE(p.b->Read(buf).has_value());
}

// The peer falls silent (a plain socket that never answers). Garbage the
// connection ignores (short datagrams, datagrams its filter consumes) keeps
// arriving and must not count as activity.
TEST(KcpConn, IdleTimeoutDespiteWritesFilteredAndShortDatagrams) {
  auto silent = BindLoopback();
  auto s = BindLoopback();
  const NetAddr conn_addr = s->LocalAddr();
  std::atomic<int> filtered{0};
  std::atomic<bool> sender_ok{true};
  Options o;
  o.IdleTimeout = 400ms;
  o.Filter = [&](base::ByteSpan d, const NetAddr& from) {
    const bool mine = d.size() >= 4 && std::memcmp(d.data(), "MDP1", 4) == 0;
    if (mine) {
      filtered++;
      if (from != silent->LocalAddr()) sender_ok = false;
    }
    return mine;
  };
  const base::TimePoint start = base::Now();
  auto c = Make(std::move(s), silent->LocalAddr(), std::move(o));
  base::Result<size_t> r;
  Bytes buf(10);
  c->SetReadDeadline(base::After(10s));
  std::jthread noise([&](std::stop_token st) {
    Bytes probe(40, 'x');
    std::memcpy(probe.data(), "MDP1", 4);
    Bytes tiny(10, 0);
    base::StoreLE32(tiny.data(), kConv);
    while (!st.stop_requested()) {
      (void)silent->WriteTo(probe, conn_addr);
      (void)silent->WriteTo(tiny, conn_addr);
      (void)c->Write(Pattern(100));  // this side keeps sending
      std::this_thread::sleep_for(20ms);
    }
  });
  r = c->Read(buf);
  noise.request_stop();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(ErrIdleTimeout)) << r.error().Text();
  EXPECT_EQ(r.error().Text(), "kcp: tempo de inatividade esgotado");
  EXPECT_GE(base::Now() - start, 400ms);
  EXPECT_GT(filtered.load(), 5);
  EXPECT_TRUE(sender_ok);
}

// Both ends wait in silence (a host waiting for its user's answer, a viewer for
// that answer) for several idle times: neither times out, and the stream still
// works after.
TEST(KcpConn, QuietEndsKeepEachOtherAlive) {
  Options o;
  o.IdleTimeout = 300ms;
  ConnPair p = MakePair(o, o);
  Bytes buf(10);
  p.b->SetReadDeadline(base::After(1500ms));
  auto r = p.b->Read(buf);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(base::ErrTimeout)) << r.error().Text();
  ASSERT_TRUE(p.a->Write(Pattern(7)).has_value());
  EXPECT_EQ(ReadN(*p.b, 7), Pattern(7));
}

TEST(KcpConn, DeadLinkWhenThePeerVanishes) {
  ConnPair p = MakePair();
  // A little traffic first, so that the round-trip estimate is loopback's.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(p.a->Write(Pattern(100)).has_value());
    ReadN(*p.b, 100);
  }
  p.b.reset();  // closes b's socket without a close datagram
  ASSERT_TRUE(p.a->Write(Pattern(1000)).has_value());
  Bytes buf(10);
  p.a->SetReadDeadline(base::After(25s));
  auto r = p.a->Read(buf);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(ErrDeadLink)) << r.error().Text();
}

TEST(KcpConn, PartialReadsKeepTheRestOfASegment) {
  ConnPair p = MakePair();
  const Bytes first = Pattern(1000, 1), second = Pattern(500, 2);
  ASSERT_TRUE(p.a->Write(first).has_value());
  Bytes small(100);
  p.b->SetReadDeadline(base::After(5s));
  ASSERT_EQ(*p.b->Read(small), 100u);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), first.begin()));
  ASSERT_TRUE(p.a->Write(second).has_value());
  std::this_thread::sleep_for(100ms);  // the second segment is ready too
  Bytes big(4096);
  auto r = p.b->Read(big);  // only what was left of the first segment
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(*r, 900u);
  EXPECT_TRUE(std::equal(big.begin(), big.begin() + 900, first.begin() + 100));
  r = p.b->Read(big);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(*r, 500u);
  EXPECT_TRUE(std::equal(big.begin(), big.begin() + 500, second.begin()));
}

// A socket handed over from the punching step may still carry its short read
// deadline; it must not end the connection's reader.
TEST(KcpConn, DeadlinesLeftOnTheHandedOverSocketDoNotEndIt) {
  auto sa = BindLoopback(), sb = BindLoopback();
  const NetAddr aa = sa->LocalAddr(), ab = sb->LocalAddr();
  sb->SetReadDeadline(base::After(50ms));
  sb->SetWriteDeadline(base::After(50ms));
  ConnPair p{Make(std::move(sa), ab), Make(std::move(sb), aa)};
  std::this_thread::sleep_for(200ms);  // past the old deadlines
  const Bytes data = Pattern(3000, 7);
  ASSERT_TRUE(p.a->Write(data).has_value());
  EXPECT_EQ(ReadN(*p.b, data.size(), 5s), data);
  ASSERT_TRUE(p.b->Write(data).has_value());
  EXPECT_EQ(ReadN(*p.a, data.size(), 5s), data);
}

TEST(KcpConn, FollowsAPeerWhoseAddressChanges) {
  auto sa = BindLoopback(), sb = BindLoopback();
  const NetAddr a_addr = sa->LocalAddr();
  testing::UdpForwarder nat(a_addr, 0, 1);
  auto a = Make(std::move(sa), nat.AFacingAddr());
  auto b = Make(std::move(sb), nat.BFacingAddr());
  const Bytes before = Pattern(200000, 1), after = Pattern(200000, 2);
  ASSERT_TRUE(b->Write(before).has_value());
  EXPECT_TRUE(ReadN(*a, before.size()) == before);
  const NetAddr old_addr = nat.AFacingAddr();
  nat.SwitchASide();
  ASSERT_NE(nat.AFacingAddr(), old_addr);
  // b speaks first from the new mapping; a's replies must follow it there.
  ASSERT_TRUE(b->Write(after).has_value());
  EXPECT_TRUE(ReadN(*a, after.size()) == after);
  EXPECT_EQ(a->RemoteNetAddr(), nat.AFacingAddr());
  ASSERT_TRUE(a->Write(before).has_value());
  EXPECT_TRUE(ReadN(*b, before.size()) == before);
}

TEST(KcpConn, TenMegabytesIntactThroughALossyForwarder) {
  auto sa = BindLoopback(), sb = BindLoopback();
  testing::UdpForwarder lossy(sa->LocalAddr(), 5, 42);
  auto a = Make(std::move(sa), lossy.AFacingAddr());
  auto b = Make(std::move(sb), lossy.BFacingAddr());
  const Bytes data = Pattern(10 << 20, 3);
  Bytes got;
  {
    std::jthread writer([&] { WriteAllChunks(*b, data); });
    got = ReadN(*a, data.size(), 240s);
  }
  EXPECT_TRUE(got == data);
  EXPECT_GT(lossy.dropped(), 100u);
}

// A Conn whose peer is a bare UDP socket driven by hand with engine segments.
struct RawPeer {
  std::unique_ptr<UdpSocket> peer = BindLoopback();
  std::unique_ptr<Conn> c;

  explicit RawPeer(Options o = {}) {
    auto s = BindLoopback();
    const NetAddr addr = s->LocalAddr();
    auto made = NewConn(std::move(s), peer->LocalAddr(), testing::kConv, std::move(o));
    EXPECT_TRUE(made.has_value());
    c = std::move(*made);
    conn_addr = addr;
  }

  void Send(const Bytes& datagram) { ASSERT_TRUE(peer->WriteTo(datagram, conn_addr)); }

  // Reads what the Conn sends until `want` matches one of its segments; false
  // when nothing matched within `limit`.
  bool WaitFor(const std::function<bool(const SegmentHeader&)>& want, base::Duration limit = 3s) {
    peer->SetReadDeadline(base::After(limit));
    Bytes buf(2048);
    while (auto n = peer->ReadFrom(buf, nullptr)) {
      for (size_t at = 0; at + kOverhead <= *n;) {
        const SegmentHeader h = SegmentHeader::Decode(buf.data() + at);
        if (want(h)) return true;
        at += kOverhead + h.len;
      }
    }
    return false;
  }

  NetAddr conn_addr;
};

// Several 100-byte data segments, sn first.., in one datagram.
Bytes DataDatagram(uint32_t first, uint32_t count, uint32_t seed) {
  Bytes d;
  for (uint32_t sn = first; sn < first + count; ++sn) {
    SegmentHeader h = testing::Header(kCmdPush, sn);
    h.len = 100;
    testing::AppendSegment(d, h, Pattern(100, seed + sn));
  }
  return d;
}

Bytes Concat(uint32_t first, uint32_t count, uint32_t seed) {
  Bytes out;
  for (uint32_t sn = first; sn < first + count; ++sn) {
    const Bytes part = Pattern(100, seed + sn);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

TEST(KcpConnRawPeer, OneReadTakesEverySegmentThatFits) {
  RawPeer p;
  p.Send(DataDatagram(0, 3, 7));
  Bytes buf(250);  // room for two whole segments, not three
  p.c->SetReadDeadline(base::After(5s));
  auto r = p.c->Read(buf);
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  ASSERT_EQ(*r, 200u);
  EXPECT_TRUE(Bytes(buf.begin(), buf.begin() + 200) == Concat(0, 2, 7));
  r = p.c->Read(buf);
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  ASSERT_EQ(*r, 100u);
  EXPECT_TRUE(Bytes(buf.begin(), buf.begin() + 100) == Concat(2, 1, 7));
}

// The peer heard of a window of 512 - 130 with the acknowledgements; once the
// reader takes the 130 segments, it must hear of the whole window again without
// sending anything more.
TEST(KcpConnRawPeer, ReaderThatFreesAQuarterOfTheWindowTellsThePeer) {
  RawPeer p;
  for (uint32_t sn = 0; sn < 130; sn += 10) p.Send(DataDatagram(sn, 10, 3));
  ASSERT_TRUE(p.WaitFor([](const SegmentHeader& h) { return h.cmd == kCmdAck && h.sn == 129; }));
  EXPECT_TRUE(ReadN(*p.c, 13000) == Concat(0, 130, 3));
  EXPECT_TRUE(p.WaitFor([](const SegmentHeader& h) {
    return h.cmd == kCmdWins && h.wnd == kDefaultWnd && h.una == 130;
  }));
}

TEST(KcpConnRawPeer, DataBeforeTheCloseDatagramOfOneBatchIsDelivered) {
  RawPeer p(WithClose());
  base::UdpSendBatch batch;  // both datagrams in one system call
  batch.Add(DataDatagram(0, 5, 9));
  batch.Add(kBye);
  ASSERT_TRUE(p.peer->WriteBatch(batch, p.conn_addr));
  EXPECT_TRUE(ReadN(*p.c, 500) == Concat(0, 5, 9));
  Bytes more(10);
  auto r = p.c->Read(more);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(ErrPeerClosed)) << r.error().Text();
}

TEST(KcpConn, RejectsAnMtuTheEngineCannotUse) {
  for (int mtu : {24, 1497}) {
    Options o;
    o.MTU = mtu;
    EXPECT_FALSE(NewConn(BindLoopback(), NetAddr{0x7f000001, 9}, kConv, o).has_value()) << mtu;
  }
}

}  // namespace
}  // namespace quillmoor::kcp
