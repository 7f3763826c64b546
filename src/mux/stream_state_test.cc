#include "mux/stream_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "mux/errors.h"

namespace quillmoor::mux {
namespace {

using base::Bytes;

constexpr uint32_t kMax = 4 * 1024 * 1024;
constexpr uint32_t kRaise = kMax - kInitialWindow;  // 3,932,160

std::shared_ptr<BufferPool> Pool() { return BufferPool::Create(4, RecvBuffer::kBlockSize); }
StreamState Opened(uint32_t id) { return StreamState::Opened(id, kMax, Pool()); }
StreamState Accepted(uint32_t id) { return StreamState::Accepted(id, kMax, Pool()); }

// Puts `payload` into the stream's space piece by piece, as the receiving task
// reads a frame's payload from the connection.
void FillPieces(StreamState& s, base::ByteSpan payload) {
  for (size_t done = 0; done < payload.size();) {
    const auto space = s.DataSpace(payload.size() - done);
    ASSERT_GT(space.size(), 0u);
    std::memcpy(space.data(), payload.data() + done, space.size());
    s.CommitData(space.size(), false);
    done += space.size();
  }
}

// One data frame's payload, as the receiving task hands it over.
base::Status Receive(StreamState& s, base::ByteSpan payload, bool reset = false) {
  auto keep = s.StartData(static_cast<uint32_t>(payload.size()), reset);
  if (!keep) return base::Fail(keep.error());
  if (*keep) FillPieces(s, payload);
  return {};
}

TEST(StreamStateTest, OpeningAndAcceptingRaiseTheWindowWithTheirFlag) {
  auto opened = Opened(7);
  EXPECT_EQ(opened.phase(), Phase::kNew);
  EXPECT_EQ(opened.TakeWindowUpdate(true), (FrameHeader{FrameType::kWindowUpdate, kFlagSyn, 7, kRaise}));
  EXPECT_EQ(opened.phase(), Phase::kSynSent);
  EXPECT_EQ(opened.recv_window(), kMax);
  EXPECT_TRUE(opened.awaiting_ack());

  auto accepted = Accepted(8);
  EXPECT_EQ(accepted.TakeWindowUpdate(true), (FrameHeader{FrameType::kWindowUpdate, kFlagAck, 8, kRaise}));
  EXPECT_EQ(accepted.phase(), Phase::kEstablished);
  EXPECT_FALSE(accepted.awaiting_ack());
}

TEST(StreamStateTest, PendingFlagRidesOnTheFirstDataFrame) {
  auto s = Accepted(2);
  auto h = s.TakeDataFrame(10);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->flags, kFlagAck);
  EXPECT_EQ(s.phase(), Phase::kEstablished);
  EXPECT_EQ(s.TakeDataFrame(10)->flags, 0);
}

TEST(StreamStateTest, AckSettlesTheOpenOnce) {
  auto s = Opened(1);
  s.TakeWindowUpdate(true);
  auto e = s.OnFlags(kFlagAck);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->open_settled);
  EXPECT_EQ(s.phase(), Phase::kEstablished);
  EXPECT_FALSE(s.OnFlags(kFlagAck)->open_settled);
}

TEST(StreamStateTest, SendWindowCutsFramesAndBlocksAtZero) {
  auto s = Accepted(2);
  s.TakeWindowUpdate(true);
  auto a = s.TakeDataFrame(200 * 1024);
  auto b = s.TakeDataFrame(200 * 1024);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->length, 200u * 1024);
  EXPECT_EQ(b->length, kInitialWindow - 200 * 1024);
  EXPECT_FALSE(s.TakeDataFrame(1));
  s.OnWindowUpdate(100);
  EXPECT_EQ(s.TakeDataFrame(1000)->length, 100u);
  s.UndoDataFrame(*b);  // a frame that never left gives its window back
  EXPECT_EQ(s.send_window(), b->length);
}

TEST(StreamStateTest, SendWindowSaturatesInsteadOfWrapping) {
  auto s = Accepted(2);
  s.OnWindowUpdate(0xffffffffu);
  s.OnWindowUpdate(0xffffffffu);
  EXPECT_EQ(s.send_window(), 0xffffffffu);
}

TEST(StreamStateTest, ReceiveWindowIsEnforced) {
  auto s = Accepted(2);  // not yet raised: 256 KiB
  ASSERT_TRUE(Receive(s, Bytes(kInitialWindow - 1, 1)));
  ASSERT_TRUE(Receive(s, Bytes(1, 2)));
  auto st = Receive(s, Bytes(1, 3));
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrRecvWindowExceeded));
  EXPECT_EQ(s.buffered(), kInitialWindow);
}

// Rule: increment = max − buffered − window, sent once it reaches half the maximum.
TEST(StreamStateTest, WindowUpdateAfterHalfTheMaximumIsConsumed) {
  auto s = Opened(1);
  s.TakeWindowUpdate(true);
  ASSERT_TRUE(Receive(s, Bytes(kMax, 9)));
  EXPECT_EQ(s.recv_window(), 0u);
  Bytes out(kMax / 2 - 1);
  EXPECT_EQ(s.Read(out), out.size());
  EXPECT_FALSE(s.TakeWindowUpdate());
  Bytes one(1);
  EXPECT_EQ(s.Read(one), 1u);
  EXPECT_EQ(s.TakeWindowUpdate(), (FrameHeader{FrameType::kWindowUpdate, 0, 1, kMax / 2}));
  EXPECT_EQ(s.recv_window(), kMax / 2);
  EXPECT_FALSE(s.TakeWindowUpdate());
}

// The window falls as the payload comes in: an update computed while a frame is
// half in hands back only what was read, never the part still on its way.
TEST(StreamStateTest, WindowUpdateInsideAFrameCountsOnlyWhatArrived) {
  auto s = Opened(1);
  s.TakeWindowUpdate(true);
  const Bytes half(kMax / 2, 4);
  ASSERT_EQ(s.StartData(kMax, false), true);
  FillPieces(s, half);
  Bytes out(kMax / 2);
  EXPECT_EQ(s.Read(out), out.size());
  EXPECT_EQ(s.TakeWindowUpdate(), (FrameHeader{FrameType::kWindowUpdate, 0, 1, kMax / 2}));
  FillPieces(s, half);  // the rest of the frame
  EXPECT_EQ(s.recv_window(), kMax / 2);
  EXPECT_EQ(s.buffered(), kMax / 2);
}

// A data frame that carries RST, or arrives after one: its payload counts against
// the window but is not kept.
TEST(StreamStateTest, PayloadOfAResetStreamIsCountedAndDropped) {
  for (bool reset_before : {false, true}) {
    auto s = Accepted(2);
    if (reset_before) s.OnFlags(kFlagRst);
    auto keep = s.StartData(1000, !reset_before);
    ASSERT_TRUE(keep);
    EXPECT_FALSE(*keep);
    EXPECT_EQ(s.recv_window(), kInitialWindow - 1000);
    EXPECT_EQ(s.buffered(), 0u);
    EXPECT_FALSE(s.StartData(kInitialWindow, true)) << "the window still binds";
  }
}

TEST(StreamStateTest, ManyTinyFramesReadBackInOrder) {
  auto s = Accepted(2);
  for (int i = 0; i < 100000; ++i) ASSERT_TRUE(Receive(s, Bytes(1, static_cast<uint8_t>(i))));
  ASSERT_TRUE(Receive(s, Bytes(70000, 0xee)));
  ASSERT_TRUE(Receive(s, Bytes(2, 0xdd)));
  Bytes out(s.buffered());
  size_t got = 0;
  while (got < out.size()) got += s.Read(base::MutableByteSpan(out).subspan(got, std::min<size_t>(333, out.size() - got)));
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(out[i], static_cast<uint8_t>(i)) << i;
  EXPECT_EQ(out[100000], 0xee);
  EXPECT_EQ(out[170000], 0xdd);
  EXPECT_EQ(s.buffered(), 0u);
}

TEST(StreamStateTest, FinByPhase) {
  struct Case {
    const char* name;
    void (*setup)(StreamState&);
    bool ok;
    Phase after;
    bool gone;
  } cases[] = {
      {"syn sent", [](StreamState& s) { s.TakeWindowUpdate(true); }, true, Phase::kRemoteClose, false},
      {"established", [](StreamState& s) { s.TakeWindowUpdate(true); s.OnFlags(kFlagAck); }, true,
       Phase::kRemoteClose, false},
      {"local close", [](StreamState& s) { bool g; s.Close(g); }, true, Phase::kClosed, true},
      {"remote close", [](StreamState& s) { s.OnFlags(kFlagFin); }, false, Phase::kRemoteClose, false},
  };
  for (const auto& c : cases) {
    auto s = Opened(1);
    c.setup(s);
    auto e = s.OnFlags(kFlagFin);
    EXPECT_EQ(bool(e), c.ok) << c.name;
    if (!e) {
      EXPECT_TRUE(e.error().Is(ErrUnexpectedFlag)) << c.name;
    } else {
      EXPECT_EQ(e->gone, c.gone) << c.name;
    }
    EXPECT_EQ(s.phase(), c.after) << c.name;
  }
}

TEST(StreamStateTest, HalfCloseKeepsReadingUntilThePeersFin) {
  auto s = Accepted(2);
  bool gone = true;
  auto fin = s.Close(gone);
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin->flags, kFlagAck | kFlagFin);  // the pending ACK rides along
  EXPECT_FALSE(gone);
  EXPECT_TRUE(s.CanWrite().error().Is(ErrStreamClosed));
  EXPECT_EQ(s.CanRead(), Readiness::kWait);
  ASSERT_TRUE(Receive(s, Bytes{1, 2}));
  ASSERT_TRUE(s.OnFlags(kFlagFin)->gone);
  EXPECT_EQ(s.CanRead(), Readiness::kData);  // the last bytes still count
  Bytes out(4);
  EXPECT_EQ(s.Read(out), 2u);
  EXPECT_EQ(s.CanRead(), Readiness::kEnd);
  EXPECT_FALSE(s.Close(gone));  // nothing more to send
}

TEST(StreamStateTest, CloseAfterThePeersFinEndsTheStream) {
  auto s = Accepted(2);
  s.TakeWindowUpdate(true);
  s.OnFlags(kFlagFin);
  EXPECT_TRUE(s.CanWrite());  // remote close still allows writing
  bool gone = false;
  EXPECT_EQ(s.Close(gone)->flags, kFlagFin);
  EXPECT_TRUE(gone);
  EXPECT_EQ(s.phase(), Phase::kClosed);
}

TEST(StreamStateTest, ResetFailsBothDirectionsAndSettlesTheOpen) {
  auto s = Opened(1);
  s.TakeWindowUpdate(true);
  ASSERT_TRUE(Receive(s, Bytes{1}));
  auto e = s.OnFlags(kFlagRst);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->gone);
  EXPECT_TRUE(e->open_settled);
  EXPECT_EQ(s.CanRead(), Readiness::kReset);
  EXPECT_TRUE(s.CanWrite().error().Is(ErrConnectionReset));
}

TEST(StreamStateTest, ForceCloseSendsRst) {
  auto s = Accepted(2);
  s.TakeWindowUpdate(true);
  bool gone;
  s.Close(gone);
  EXPECT_EQ(s.ForceClose(), (FrameHeader{FrameType::kWindowUpdate, kFlagRst, 2, 0}));
  EXPECT_EQ(s.phase(), Phase::kClosed);
}

TEST(StreamStateTest, AbortLeavesBufferedDataThenEnds) {
  auto s = Accepted(2);
  ASSERT_TRUE(Receive(s, Bytes{5}));
  s.Abort();
  EXPECT_TRUE(s.CanWrite().error().Is(ErrStreamClosed));
  EXPECT_EQ(s.CanRead(), Readiness::kData);
  Bytes out(1);
  s.Read(out);
  EXPECT_EQ(s.CanRead(), Readiness::kEnd);
}

}  // namespace
}  // namespace quillmoor::mux
