// End-to-end behaviour of two engines over the deterministic link simulator.

#include <gtest/gtest.h>

#include "kcp/kcp.h"
#include "kcp/kcp_test_util.h"
#include "kcp/link_sim.h"

namespace quillmoor::kcp {
namespace {

using base::Bytes;
using testing::Pattern;

// Pushes `data` from a to b in stream mode, reading at b as it arrives, until
// everything arrived or `limit_ms` of virtual time passed. `each_ms` runs once
// per simulated millisecond (for injecting traffic). Returns what b received.
template <typename Each>
Bytes Transfer(sim::Pair& p, const Bytes& data, uint32_t limit_ms, Each&& each_ms) {
  Bytes got;
  got.reserve(data.size());
  size_t sent = 0;
  Bytes buf(64 * 1024);
  for (uint32_t t = 0; t < limit_ms && got.size() < data.size(); ++t) {
    while (sent < data.size() && p.a().WaitSnd() < 1024) {
      const size_t n = std::min<size_t>(8 * 1024, data.size() - sent);
      if (p.a().Send(base::ByteSpan(data).subspan(sent, n)) != kOk) {
        ADD_FAILURE() << "Send refused data";
        return got;
      }
      sent += n;
    }
    p.Advance(1);
    each_ms();
    for (int n; (n = p.b().Recv(buf)) > 0;) got.insert(got.end(), buf.begin(), buf.begin() + n);
  }
  return got;
}

Bytes Transfer(sim::Pair& p, const Bytes& data, uint32_t limit_ms) {
  return Transfer(p, data, limit_ms, [] {});
}

struct LossyCase {
  uint64_t seed;
  uint32_t start_ms;  // near the 32-bit wrap in some cases
};

class KcpLossyLink : public ::testing::TestWithParam<LossyCase> {};

// 10% loss each way, 5% duplication, jitter of up to 40 ms on a 20 ms delay
// (heavy reordering): every byte arrives once and in order.
TEST_P(KcpLossyLink, StreamDeliversEveryByteOnceInOrder) {
  const sim::LinkOptions bad{.delay_ms = 20, .jitter_ms = 40, .loss_percent = 10,
                             .dup_percent = 5};
  sim::Pair p(bad, bad, GetParam().seed, GetParam().start_ms);
  p.TuneLikeConn();
  const Bytes data = Pattern(2 << 20, static_cast<uint32_t>(GetParam().seed));
  const Bytes got = Transfer(p, data, 120000);
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
  EXPECT_GT(p.ab().stats().lost, 100u);  // the link really was lossy
  EXPECT_GT(p.ab().stats().duplicated, 50u);
  EXPECT_EQ(p.a().state(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, KcpLossyLink,
                         ::testing::Values(LossyCase{1, 0}, LossyCase{2, 0xFFFFF000u},
                                           LossyCase{3, 0x7FFFFF00u}));

// Message mode with the engine's defaults: message boundaries survive loss and
// reordering.
TEST(KcpMessages, BoundariesSurviveLossAndReordering) {
  const sim::LinkOptions bad{.delay_ms = 15, .jitter_ms = 30, .loss_percent = 10,
                             .dup_percent = 5};
  sim::Pair p(bad, bad, 9);
  sim::Rng rng(11);
  std::vector<Bytes> msgs;
  for (int i = 0; i < 300; ++i) msgs.push_back(Pattern(1 + rng.Below(20 * 1376), i));
  size_t next_send = 0, next_recv = 0;
  Bytes buf(32 * 1376);
  for (int t = 0; t < 300000 && next_recv < msgs.size(); ++t) {
    while (next_send < msgs.size() && p.a().WaitSnd() < 64) {
      ASSERT_EQ(p.a().Send(msgs[next_send++]), kOk);
    }
    p.Advance(1);
    for (int n; (n = p.b().Recv(buf)) > 0; ++next_recv) {
      ASSERT_LT(next_recv, msgs.size());
      ASSERT_EQ(Bytes(buf.begin(), buf.begin() + n), msgs[next_recv]) << next_recv;
    }
  }
  EXPECT_EQ(next_recv, msgs.size());
}

// A receiver that stops reading closes its window; the sender stops, probes,
// and resumes when the receiver reads again and tells its window.
TEST(KcpWindow, FullReceiverStallsSenderUntilItReads) {
  sim::Pair p({.delay_ms = 5}, {.delay_ms = 5}, 4);
  p.TuneLikeConn(1200, 32);
  const Bytes data = Pattern(200 * 1176);
  size_t sent = 0;
  while (sent < data.size() && p.a().WaitSnd() < 256) {
    ASSERT_EQ(p.a().Send(base::ByteSpan(data).subspan(sent, 1176)), kOk);
    sent += 1176;
  }
  p.Advance(3000);  // b reads nothing meanwhile
  EXPECT_EQ(p.b().RcvQueueLen(), 32u);
  EXPECT_EQ(p.a().rmt_wnd(), 0u);
  EXPECT_LE(p.a().snd_buf().Len(), 32u);
  EXPECT_GT(p.a().probe_wait(), 0u);  // probing the closed window
  EXPECT_EQ(p.a().state(), 0u);

  Bytes got;
  Bytes buf(2048);
  for (int t = 0; t < 20000 && got.size() < data.size(); ++t) {
    while (sent < data.size() && p.a().WaitSnd() < 256) {
      ASSERT_EQ(p.a().Send(base::ByteSpan(data).subspan(sent, 1176)), kOk);
      sent += 1176;
    }
    for (int n; (n = p.b().Recv(buf)) > 0;) got.insert(got.end(), buf.begin(), buf.begin() + n);
    p.Advance(1);
  }
  EXPECT_TRUE(got == data);
}

// Garbage between real datagrams: random bytes, other conversations,
// truncated copies of real traffic, huge lengths and oversized segments. None
// of it may break the transfer.
TEST(KcpBadInput, GarbageInterleavedWithATransferIsHarmless) {
  const sim::LinkOptions link{.delay_ms = 10, .jitter_ms = 10, .loss_percent = 2};
  sim::Pair p(link, link, 21);
  p.TuneLikeConn();
  sim::Rng rng(99);
  int rejected = 0, injected = 0;
  auto inject_one = [&] {
    Bytes junk(rng.Below(1600));
    for (auto& c : junk) c = static_cast<uint8_t>(rng.Next());
    const uint32_t kind = rng.Below(4);
    if (kind == 1 && junk.size() >= 24) {
      base::StoreLE32(junk.data(), p.b().conv());  // right conversation, garbage after
    } else if (kind == 2 && junk.size() >= 24) {
      base::StoreLE32(junk.data(), p.b().conv());
      junk[4] = kCmdPush;
      base::StoreLE32(junk.data() + 20, 0xFFFFFFF0u);  // huge len
    } else if (kind == 3) {
      // A real data segment, truncated.
      Bytes real = testing::DataSegment(p.b().rcv_nxt(), Pattern(600));
      base::StoreLE32(real.data(), p.b().conv());
      real.resize(24 + rng.Below(600));
      junk = real;
    }
    ++injected;
    if (p.b().Input(junk, false, true) < 0) ++rejected;
  };
  auto inject = [&] {
    for (int i = 0; i < 5; ++i) inject_one();
  };
  const Bytes data = Pattern(1 << 20, 5);
  // Every millisecond b also hears five pieces of garbage.
  const Bytes got = Transfer(p, data, 60000, inject);
  EXPECT_TRUE(got == data);
  EXPECT_GT(injected, 200);
  EXPECT_EQ(rejected, injected);  // none of it parsed as a valid datagram
}

TEST(KcpBadInput, OversizedSegmentFromAPeerWithALargerMtuIsDroppedNotStored) {
  sim::Pair p({.delay_ms = 5}, {.delay_ms = 5}, 8);
  p.TuneLikeConn();
  // A datagram whose only segment claims 1,500 bytes of data for rcv_nxt.
  const Bytes big = testing::DataSegment(0, Pattern(1500));
  Bytes d = big;
  base::StoreLE32(d.data(), p.b().conv());
  EXPECT_EQ(p.b().Input(d, false, true), kOk);
  EXPECT_EQ(p.b().RcvBufLen() + p.b().RcvQueueLen(), 0u);
  EXPECT_EQ(p.b().rcv_nxt(), 0u);
  // The stream itself still works afterwards.
  const Bytes data = Pattern(100000, 3);
  EXPECT_TRUE(Transfer(p, data, 10000) == data);
}

TEST(KcpDeadLink, SilentPeerEndsInDeadLink) {
  sim::Pair p({.delay_ms = 5, .loss_percent = 100}, {.delay_ms = 5}, 6);
  p.TuneLikeConn();
  ASSERT_EQ(p.a().Send(Pattern(5000)), kOk);
  for (int t = 0; t < 600000 && p.a().state() == 0; ++t) p.Advance(1);
  EXPECT_EQ(p.a().state(), kStateDeadLink);
  EXPECT_EQ(p.a().snd_buf().At(0).xmit, 20u);
}

}  // namespace
}  // namespace quillmoor::kcp
