// Engine behaviour driven by hand: one engine, a manual clock, hand-built
// segments, and the datagrams it outputs.

#include "kcp/kcp.h"

#include <gtest/gtest.h>

#include "kcp/kcp_test_util.h"

namespace quillmoor::kcp {
namespace {

using base::Bytes;
using testing::DataSegment;
using testing::Harness;
using testing::Header;
using testing::Pattern;

// The test expects the mss for the default mtu of 1400 to be 1376, leaving 24 bytes per segment
// for the header. One byte past 255 full segments (255 * 1376 + 1 = 350,881 bytes) would need a
// 256th fragment and is refused, while exactly 255 * 1376 is accepted.
TEST(KcpSend, ResultsForEmptyAndFragmentLimit) {
  Harness h;
  const size_t mss = h.k.mss();
  ASSERT_EQ(mss, 1376u);
  EXPECT_EQ(h.k.Send({}), kSendEmpty);
  EXPECT_EQ(h.k.Send(Pattern(255 * mss + 1)), kSendTooManyFragments);
  EXPECT_EQ(h.k.SndQueueLen(), 0u);  // nothing queued on failure
  EXPECT_EQ(h.k.Send(Pattern(255 * mss)), kOk);
  EXPECT_EQ(h.k.SndQueueLen(), 255u);
  // No Update or flush has run, so all 255 segments are still queued and WaitSnd is expected to
  // report that same count.
  EXPECT_EQ(h.k.WaitSnd(), 255);
}

// The data is mss + 15 = 1391 bytes, sent as 10, 10 and 1371 bytes. In stream mode later sends top
// up the last queued segment instead of starting a new message.
TEST(KcpSend, StreamModeFillsTheLastQueuedSegment) {
  Harness h;
  h.k.SetStreamMode(true);
  h.k.Update();
  const Bytes all = Pattern(h.k.mss() + 15);
  ASSERT_EQ(h.k.Send(base::ByteSpan(all).first(10)), kOk);
  ASSERT_EQ(h.k.Send(base::ByteSpan(all).subspan(10, 10)), kOk);
  EXPECT_EQ(h.k.SndQueueLen(), 1u);  // two small sends share one segment
  // Of these 1371 bytes, 1356 fill the first segment up to 1376 and the remaining 15 start a
  // second segment.
  ASSERT_EQ(h.k.Send(base::ByteSpan(all).subspan(20)), kOk);
  EXPECT_EQ(h.k.SndQueueLen(), 2u);
  h.Run(100);
  std::vector<testing::Sent> sent = h.TakeSent();
  ASSERT_EQ(sent.size(), 1u);  // the window (cwnd 1 at first) lets one out
  EXPECT_EQ(sent[0].h.frg, 0);
  EXPECT_EQ(sent[0].data, Bytes(all.begin(), all.begin() + h.k.mss()));
}

// A 25-byte message is split into three fragments with frg counting down 2, 1, 0. Only the
// fragment with frg 0 closes the message, so PeekSize stays negative until it arrives.
TEST(KcpRecv, ShortBufferTakesNothingAndIncompleteMessageWaits) {
  Harness h;
  const Bytes msg = Pattern(25);
  ASSERT_EQ(h.Feed(DataSegment(0, base::ByteSpan(msg).first(10), 0, 2)), kOk);
  ASSERT_EQ(h.Feed(DataSegment(1, base::ByteSpan(msg).subspan(10, 10), 0, 1)), kOk);
  EXPECT_EQ(h.k.PeekSize(), kRecvNothing);  // two of three fragments
  ASSERT_EQ(h.Feed(DataSegment(2, base::ByteSpan(msg).subspan(20), 0, 0)), kOk);
  EXPECT_EQ(h.k.PeekSize(), 25);
  Bytes buf(25);
  // A buffer one byte short gets kRecvShortBuffer rather than a partial read. The next checks show
  // the three fragments are all still queued.
  EXPECT_EQ(h.k.Recv(base::MutableByteSpan(buf).first(24)), kRecvShortBuffer);
  EXPECT_EQ(h.k.PeekSize(), 25);
  EXPECT_EQ(h.k.RcvQueueLen(), 3u);
  EXPECT_EQ(h.k.Recv(buf), 25);
  EXPECT_EQ(buf, msg);
  EXPECT_EQ(h.k.Recv(buf), kRecvNothing);
}

// Every fragment carries frg 1, so none ends a message. Recv must then report nothing rather than
// return the bytes it holds.
TEST(KcpRecv, FragmentCountsThatNeverEndAreNotAMessage) {
  Harness h;
  // A peer claiming "more follows" on every fragment: nothing is complete.
  for (uint32_t sn = 0; sn < 4; ++sn) h.Feed(DataSegment(sn, Pattern(8), 0, 1));
  EXPECT_EQ(h.k.PeekSize(), kRecvNothing);
  Bytes buf(100);
  EXPECT_EQ(h.k.Recv(buf), kRecvNothing);
}

// What a malformed datagram must not touch.
struct Snapshot {
  // The snapshot covers receive state, send progress, pending probe flags, the ack list and the
  // RTT estimate. The defaulted == compares every member, so a change to any of them fails the
  // comparison.
  uint32_t rmt_wnd, snd_una, rcv_nxt, probe;
  size_t acks, rcv_buf, rcv_queue;
  int wait_snd;
  int32_t srtt;
  bool operator==(const Snapshot&) const = default;
};
// The aggregate initializer fills the fields in declaration order, so the accessors must be listed
// in the same order as the Snapshot fields.
Snapshot Take(const KCP& k) {
  return {k.rmt_wnd(), k.snd_una(),    k.rcv_nxt(),   k.probe(), k.AckCount(),
          k.RcvBufLen(), k.RcvQueueLen(), k.WaitSnd(), k.rx_srtt()};
}

// Each case gets a fresh engine with sn 0 in flight. If the datagram were accepted, the una, wnd
// and ts in its header would visibly move the snapshot.
TEST(KcpInput, MalformedDatagramsAreRejectedAndChangeNothing) {
  struct Case {
    const char* name;
    Bytes datagram;
    int want;
  };
  // Every header would change state if accepted: wnd 0, una past sn 0, data.
  auto with = [](auto edit) {
    // If accepted, una 1 would acknowledge sn 0, wnd 0 would close the remote window, ts 900 would
    // feed the RTT estimate and the 4 data bytes would be stored.
    SegmentHeader s = Header(kCmdPush, 1, /*una=*/1, /*wnd=*/0, /*ts=*/900);
    s.len = 4;
    edit(s);
    Bytes d;
    testing::AppendSegment(d, s, Pattern(4));
    return d;
  };
  Bytes short_one = with([](SegmentHeader&) {});
  // Cutting the datagram to 23 bytes leaves it one byte short of a full 24-byte header.
  short_one.resize(23);
  // A len of 5 claims one byte past the 4-byte payload, and 0xFFFFFFFF must not overflow the
  // bounds check. Commands 0, 80 and 85 are expected to be rejected as unknown.
  std::vector<Case> cases = {
      {"23 bytes", short_one, kInputShortOrForeign},
      {"empty", Bytes{}, kInputShortOrForeign},
      {"other conversation", with([](SegmentHeader& s) { s.conv ^= 1; }), kInputShortOrForeign},
      {"len past the end", with([](SegmentHeader& s) { s.len = 5; }), kInputBadLength},
      {"huge len", with([](SegmentHeader& s) { s.len = 0xFFFFFFFF; }), kInputBadLength},
      {"cmd 85", with([](SegmentHeader& s) { s.cmd = 85; }), kInputBadCommand},
      {"cmd 80", with([](SegmentHeader& s) { s.cmd = 80; }), kInputBadCommand},
      {"cmd 0", with([](SegmentHeader& s) { s.cmd = 0; }), kInputBadCommand},
  };
  for (const Case& c : cases) {
    Harness h;
    h.k.NoDelay(1, 10, 2, 1);
    h.k.Send(Pattern(100));
    h.k.Update();  // sn 0 in flight
    h.TakeSent();
    const Snapshot before = Take(h.k);
    EXPECT_EQ(h.Feed(c.datagram), c.want) << c.name;
    EXPECT_EQ(Take(h.k), before) << c.name;
    // Feed passes ack-now, so an accepted push would have produced an acknowledgement at once. An
    // empty output therefore also shows nothing was acted on.
    EXPECT_TRUE(h.datagrams.empty()) << c.name;
  }
}

// The valid sn 0 segment is handled before the bad length of the second one is found. Its 10 bytes
// stay readable even though Input returns an error.
TEST(KcpInput, SegmentsBeforeAMalformedOneKeepTheirEffect) {
  Harness h;
  Bytes d = DataSegment(0, Pattern(10));
  SegmentHeader bad = Header(kCmdPush, 1);
  bad.len = 1000;  // past the end
  testing::AppendSegment(d, bad, Pattern(3));
  EXPECT_EQ(h.Feed(d), kInputBadLength);
  EXPECT_EQ(h.k.PeekSize(), 10);
}

// sn 1 arrives twice ahead of sn 0 and is held once. Two copies of sn 0 then release both segments
// in order, and a late copy of sn 1, now below rcv_nxt, adds nothing.
TEST(KcpInput, DuplicateDataIsDeliveredOnce) {
  Harness h;
  const Bytes a = Pattern(50, 1), b = Pattern(60, 2);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(h.Feed(DataSegment(1, b)), kOk);
  EXPECT_EQ(h.k.RcvBufLen(), 1u);  // held once, ahead of rcv_nxt
  for (int i = 0; i < 2; ++i) EXPECT_EQ(h.Feed(DataSegment(0, a)), kOk);
  EXPECT_EQ(h.k.RcvQueueLen(), 2u);
  EXPECT_EQ(h.k.RcvBufLen(), 0u);
  EXPECT_EQ(h.Feed(DataSegment(1, b)), kOk);  // below rcv_nxt now
  Bytes buf(100);
  ASSERT_EQ(h.k.Recv(buf), 50);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 50), a);
  ASSERT_EQ(h.k.Recv(buf), 60);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 60), b);
  EXPECT_EQ(h.k.Recv(buf), kRecvNothing);
}

// With rcv_nxt 0 and the default window of 32, edge is 32, the first sn outside the window. sn 31
// is the last one accepted, and it is acknowledged at once because Feed sets ack-now.
TEST(KcpInput, DataAtTheWindowEdgeIsDroppedWithoutAck) {
  Harness h;
  const uint32_t edge = h.k.rcv_nxt() + h.k.rcv_wnd();
  EXPECT_EQ(h.Feed(DataSegment(edge, Pattern(10))), kOk);
  EXPECT_EQ(h.k.RcvBufLen(), 0u);
  EXPECT_TRUE(h.TakeSent().empty());  // no acknowledgement
  EXPECT_EQ(h.Feed(DataSegment(edge - 1, Pattern(10))), kOk);
  EXPECT_EQ(h.k.RcvBufLen(), 1u);
  std::vector<testing::Sent> sent = h.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].h.cmd, kCmdAck);
  EXPECT_EQ(sent[0].h.sn, edge - 1);
}

// One datagram carries sn 0 with kPoolBufferSize + 1 bytes, followed by a normal sn 1. Only sn 1
// is stored, so sn 0 is still missing and nothing reaches the receive queue.
TEST(KcpInput, SegmentLargerThanAPoolBufferIsNotStored) {
  Harness h;
  Bytes d = DataSegment(0, Pattern(kPoolBufferSize + 1));
  testing::AppendSegment(d, [] {
    SegmentHeader s = Header(kCmdPush, 1);
    s.len = 7;
    return s;
  }(), Pattern(7));
  EXPECT_EQ(h.Feed(d), kOk);
  EXPECT_EQ(h.k.RcvBufLen(), 1u);  // only sn 1, waiting for sn 0
  EXPECT_EQ(h.k.RcvQueueLen(), 0u);
  std::vector<testing::Sent> sent = h.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].h.sn, 1u);  // the oversized segment got no acknowledgement
}

// Sends `n` one-segment messages in message mode and transmits them at once.
void SendSegments(Harness& h, int n) {
  // Each 100-byte message fits one segment. The full flush sends them without advancing the clock.
  for (int i = 0; i < n; ++i) ASSERT_EQ(h.k.Send(Pattern(100, i)), kOk);
  h.k.flush(FlushMode::kFull);
}

// Every ack has una 0, so none of them acknowledges segments cumulatively. Each ack's sn and ts
// still count for fast-retransmit marks and the RTT.
Bytes Acks(std::initializer_list<uint32_t> sns, uint32_t ts) {
  Bytes d;
  for (uint32_t sn : sns) testing::AppendSegment(d, Header(kCmdAck, sn, 0, 32, ts));
  return d;
}

// With a resend setting of 2, two acknowledgements past sn 0 resend it during Input itself. It is
// then marked kFastackDone, so further acks leave it alone until its time-out resends it.
TEST(KcpRetransmit, FastRetransmitWithinTheSameInputThenWaitsForTimeout) {
  Harness h;
  h.k.NoDelay(1, 10, 2, 1);
  h.k.Update();
  SendSegments(h, 4);
  ASSERT_EQ(h.TakeDataSns(), (std::vector<uint32_t>{0, 1, 2, 3}));
  h.now += 5;
  // Two later acknowledgements pass sn 0: it goes out again inside this Input.
  EXPECT_EQ(h.Feed(Acks({1, 2}, 1000)), kOk);
  EXPECT_EQ(h.TakeDataSns(), std::vector<uint32_t>{0});
  const Segment& seg0 = h.k.snd_buf().At(0);
  EXPECT_EQ(seg0.fastack, kFastackDone);
  EXPECT_EQ(seg0.xmit, 2u);
  const uint32_t timeout_at = seg0.resendts;
  EXPECT_EQ(timeout_at, h.now + h.k.rx_rto());
  // More acknowledgements do not send it again before its time-out.
  EXPECT_EQ(h.Feed(Acks({3}, 1000)), kOk);
  h.k.flush(FlushMode::kFull);
  EXPECT_TRUE(h.TakeDataSns().empty());
  uint32_t sent_at = 0;
  for (int i = 0; i < 200 && sent_at == 0; ++i) {
    h.Run(1);
    if (!h.TakeDataSns().empty()) sent_at = h.now;
  }
  EXPECT_GE(sent_at, timeout_at);
  // Update flushes every interval ms, so the time-out resend goes out at the first flush at or
  // after timeout_at.
  EXPECT_LT(sent_at, timeout_at + h.k.interval());
  EXPECT_EQ(h.k.snd_buf().At(0).fastack, 0u);  // the time-out reset the mark
  EXPECT_EQ(h.k.snd_buf().At(0).xmit, 3u);
}

// A single later ack leaves sn 0 at fastack 1, below the threshold of 2. It is resent only by a
// full flush that moves no new segment from the queue, as the flush at 492 does.
TEST(KcpRetransmit, EarlyRetransmitOnlyAtAFlushWithoutNewSegments) {
  Harness h;
  h.k.NoDelay(1, 10, 2, 1);
  h.k.Update();
  SendSegments(h, 3);
  h.TakeSent();
  h.now += 5;
  EXPECT_EQ(h.Feed(Acks({1}, 1000)), kOk);  // one later acknowledgement
  EXPECT_TRUE(h.TakeDataSns().empty());
  EXPECT_EQ(h.k.snd_buf().At(0).fastack, 1u);
  SendSegments(h, 1);  // this flush moves sn 3: no early retransmission
  EXPECT_EQ(h.TakeDataSns(), std::vector<uint32_t>{3});
  h.k.flush(FlushMode::kFull);
  EXPECT_EQ(h.TakeDataSns(), std::vector<uint32_t>{0});
  EXPECT_EQ(h.k.snd_buf().At(0).fastack, kFastackDone);
  EXPECT_EQ(h.Feed(Acks({2, 3}, 1000)), kOk);
  h.k.flush(FlushMode::kFull);
  EXPECT_TRUE(h.TakeDataSns().empty());
}

TEST(KcpRetransmit, TimeoutGrowth) {
  struct Case {
    int nodelay;
    std::vector<uint32_t> at;  // transmission times after the first send
    std::vector<uint32_t> rto;
  };
  // Each gap between transmissions equals the rto recorded at the one before. With nodelay 1 the
  // rto grows by 100 from 200, giving gaps of 200, 300 and 400. With nodelay 0 it grows by 200,
  // giving gaps of 200, 400 and 600.
  for (const Case& c : {Case{1, {0, 200, 500, 900}, {200, 300, 400, 500}},
                        Case{0, {0, 200, 600, 1200}, {200, 400, 600, 800}}}) {
    Harness h;
    h.k.NoDelay(c.nodelay, 10, 0, 1);
    h.k.Send(Pattern(10));
    const uint32_t start = h.now;
    h.k.Update();
    std::vector<uint32_t> at, rto;
    // 1300 ms is enough to see the fourth transmission at 1200 ms in the slower case.
    for (int i = 0; i < 1300; ++i) {
      if (!h.TakeDataSns().empty()) {
        at.push_back(h.now - start);
        rto.push_back(h.k.snd_buf().At(0).rto);
      }
      h.Run(1);
    }
    at.resize(std::min<size_t>(at.size(), 4));
    rto.resize(std::min<size_t>(rto.size(), 4));
    EXPECT_EQ(at, c.at) << "nodelay " << c.nodelay;
    EXPECT_EQ(rto, c.rto) << "nodelay " << c.nodelay;
  }
}

TEST(KcpRetransmit, DeadLinkAfterTwentyTransmissions) {
  Harness h;
  h.k.NoDelay(1, 10, 2, 1);
  h.k.Send(Pattern(10));
  h.k.Update();
  int transmissions = static_cast<int>(h.TakeDataSns().size());
  for (int i = 0; i < 100000 && h.k.state() != kStateDeadLink; ++i) {
    h.Run(1);
    const int now_sent = static_cast<int>(h.TakeDataSns().size());
    if (now_sent > 0) {
      // The dead-link state must turn on in exactly the step whose transmissions bring the total
      // to 20, and not before.
      EXPECT_EQ(h.k.state() == kStateDeadLink, transmissions + now_sent == 20);
    }
    transmissions += now_sent;
  }
  EXPECT_EQ(h.k.state(), kStateDeadLink);
  EXPECT_EQ(transmissions, 20);
  EXPECT_EQ(h.k.snd_buf().At(0).xmit, 20u);
}

TEST(KcpProbe, ZeroWindowProbesBackOffAndStop) {
  Harness h;
  h.k.NoDelay(1, 10, 2, 1);
  h.k.Update();  // flushes at 1000, 1010, ...
  SegmentHeader wins = Header(kCmdWins, 0, 0, /*wnd=*/0);
  Bytes d;
  testing::AppendSegment(d, wins);
  ASSERT_EQ(h.Feed(d), kOk);
  EXPECT_EQ(h.k.rmt_wnd(), 0u);
  std::vector<uint32_t> probes;
  std::vector<uint32_t> waits;
  for (int i = 0; i < 2500; ++i) {
    h.Run(1);
    for (const testing::Sent& s : h.TakeSent()) {
      if (s.h.cmd != kCmdWask) continue;
      probes.push_back(h.now - 1000);
      waits.push_back(h.k.probe_wait());
    }
  }
  // Armed at the first flush (1010): 500 ms, then 750, then 1,125 (sent by the
  // first flush at or after it).
  EXPECT_EQ(probes, (std::vector<uint32_t>{510, 1260, 2390}));
  // Each wait is 1.5 times the one before, truncated: 1125 * 1.5 = 1687.5 gives 1687.
  EXPECT_EQ(waits, (std::vector<uint32_t>{750, 1125, 1687}));
  // A window of 8 reopens the remote window, and the next flushes are expected to clear the probe
  // wait.
  testing::AppendSegment(d = {}, Header(kCmdWins, 0, 0, /*wnd=*/8));
  ASSERT_EQ(h.Feed(d), kOk);
  h.Run(10);
  EXPECT_EQ(h.k.probe_wait(), 0u);
}

// A window question sets kAskTell. The answer carries wnd 32 because the receive queue is empty,
// and sending it clears the probe flags.
TEST(KcpProbe, AskIsAnsweredWithTheWindow) {
  Harness h;
  h.k.Update();
  Bytes d;
  testing::AppendSegment(d, Header(kCmdWask, 0));
  ASSERT_EQ(h.Feed(d), kOk);
  EXPECT_EQ(h.k.probe() & kAskTell, kAskTell);
  h.k.flush(FlushMode::kAckOnly);  // an ack-only flush still answers
  std::vector<testing::Sent> sent = h.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].h.cmd, kCmdWins);
  EXPECT_EQ(sent[0].h.wnd, 32);
  EXPECT_EQ(h.k.probe(), 0u);
}

TEST(KcpUpdate, ClockJumpsRestartTheFlushSchedule) {
  struct Case {
    int64_t jump;  // relative to the next scheduled flush
    bool flushes;
  };
  // A jump 10 s past the schedule or 20 s before it flushes at once and restarts the schedule from
  // now. A jump 5 s before it is expected to send nothing.
  for (const Case& c : {Case{10000, true}, Case{-20000, true}, Case{-5000, false}}) {
    Harness h;
    h.k.NoDelay(1, 10, 2, 1);
    h.k.Update();
    h.k.Send(Pattern(10));
    h.TakeSent();
    // Sums below zero wrap modulo 2^32, the same way the engine's 32-bit clock does.
    h.now = static_cast<uint32_t>(h.k.ts_flush() + c.jump);
    h.k.Update();
    EXPECT_EQ(!h.TakeDataSns().empty(), c.flushes) << c.jump;
    if (c.flushes) {
      EXPECT_EQ(h.k.ts_flush(), h.now + h.k.interval()) << c.jump;
    }
  }
}

// An ack-only flush still moves the segment from the queue into the send buffer and gives it sn 0.
// It is not transmitted until a full flush.
TEST(KcpFlush, AckOnlyFlushNumbersQueuedDataWithoutSendingIt) {
  Harness h;
  h.k.NoDelay(1, 10, 2, 1);
  h.k.Send(Pattern(10));
  h.k.flush(FlushMode::kAckOnly);
  EXPECT_EQ(h.k.snd_nxt(), 1u);
  EXPECT_EQ(h.k.SndQueueLen(), 0u);
  EXPECT_TRUE(h.TakeSent().empty());
  h.k.flush(FlushMode::kFull);
  EXPECT_EQ(h.TakeDataSns(), std::vector<uint32_t>{0});
}

// Three in-order segments arrive in one datagram and produce a single ack, for sn 2. Its una 3
// covers sn 0 and 1, and its wnd is 32 - 3 = 29 because the three segments sit unread.
TEST(KcpFlush, AcksBelowRcvNxtAreCoveredByTheLastOne) {
  Harness h;
  Bytes d;
  for (uint32_t sn = 0; sn < 3; ++sn) {
    Bytes seg = DataSegment(sn, Pattern(5, sn));
    d.insert(d.end(), seg.begin(), seg.end());
  }
  ASSERT_EQ(h.Feed(d), kOk);
  std::vector<testing::Sent> sent = h.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].h.sn, 2u);
  EXPECT_EQ(sent[0].h.una, 3u);
  EXPECT_EQ(sent[0].h.wnd, 32 - 3);
}

TEST(KcpMtu, LimitsAndResizingWithQueuedSegments) {
  struct Case {
    uint32_t mtu;
    int want;
  };
  // 25 is the 24-byte header plus one byte of data. Any mtu that is refused leaves the default of
  // 1400 in place.
  for (const Case& c : {Case{0, kMtuOutOfRange}, Case{24, kMtuOutOfRange}, Case{25, kOk},
                        Case{1496, kOk}, Case{1497, kMtuOutOfRange}}) {
    Harness h;
    EXPECT_EQ(h.k.SetMtu(c.mtu), c.want) << c.mtu;
    EXPECT_EQ(h.k.mtu(), c.want == kOk ? c.mtu : 1400u) << c.mtu;
  }
  // A segment queued under a large mtu still goes out (alone) after a small one.
  Harness h;
  h.k.NoDelay(1, 10, 2, 1);
  const Bytes big = Pattern(1376);
  h.k.Send(big);
  ASSERT_EQ(h.k.SetMtu(100), kOk);
  h.k.flush(FlushMode::kFull);
  // The 1376-byte segment queued before the change goes out alone in one datagram, even though it
  // is larger than the new mtu of 100.
  ASSERT_EQ(h.datagrams.size(), 1u);
  std::vector<testing::Sent> sent = h.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data, big);
}

}  // namespace
}  // namespace quillmoor::kcp
