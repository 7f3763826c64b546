// Batched UDP I/O over real sockets on 127.0.0.1.

#include "base/udp_batch.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/testing/loopback_udp.h"

namespace quillmoor::base {
namespace {

using std::chrono::milliseconds;
using testing::BindLoopback;

// Datagram i of a test: `size` bytes that name their index.
Bytes Numbered(size_t i, size_t size) {
  Bytes d(size);
  for (size_t k = 0; k < size; ++k) d[k] = static_cast<uint8_t>(i * 31 + k);
  return d;
}

// Reads with ReadBatch until `want` datagrams came (or a read fails).
std::vector<Bytes> ReadDatagrams(UdpSocket& s, UdpRecvBatch& batch, size_t want,
                                 std::vector<NetAddr>* from = nullptr) {
  std::vector<Bytes> got;
  s.SetReadDeadline(After(seconds(5)));
  while (got.size() < want) {
    auto st = s.ReadBatch(batch);
    EXPECT_TRUE(st) << st.error().Text();
    if (!st) break;
    EXPECT_GE(batch.Count(), 1u);
    for (size_t i = 0; i < batch.Count(); ++i) {
      got.emplace_back(batch.Datagram(i).begin(), batch.Datagram(i).end());
      if (from != nullptr) from->push_back(batch.From(i));
    }
  }
  return got;
}

// Runs of equal sizes travel as trains where the OS has segmentation offload;
// whatever the grouping, the receiver must see exactly the datagrams added.
TEST(UdpBatchTest, DeliversEveryDatagramIntactInOrder) {
  struct Case {
    const char* name;
    std::vector<size_t> sizes;
  };
  const std::vector<Case> cases = {
      {"one", {700}},
      {"equal run", std::vector<size_t>(40, 1200)},
      {"run with a short tail", {1200, 1200, 1200, 1200, 530}},
      {"small then run then small", {48, 1200, 1200, 1200, 24, 72}},
      {"growing sizes", {100, 200, 300, 400, 500}},
      {"two runs", {1000, 1000, 1000, 600, 600, 600, 600}},
      {"more than one call's messages", std::vector<size_t>(150, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = BindLoopback(), b = BindLoopback();
    ASSERT_TRUE(a && b);
    UdpSendBatch out;
    for (size_t i = 0; i < c.sizes.size(); ++i) out.Add(Numbered(i, c.sizes[i]));
    ASSERT_EQ(out.Count(), c.sizes.size());
    UdpRecvBatch in(2048, 8);
    // A first datagram read with ReadBatch switches b to batched receiving
    // before the batch arrives, so trains reach it coalesced where the OS can.
    ASSERT_TRUE(a->WriteTo(AsBytes("first"), b->LocalAddr()));
    ASSERT_EQ(ReadDatagrams(*b, in, 1).size(), 1u);
    auto st = a->WriteBatch(out, b->LocalAddr());
    ASSERT_TRUE(st) << st.error().Text();
    std::vector<NetAddr> from;
    const std::vector<Bytes> got = ReadDatagrams(*b, in, c.sizes.size(), &from);
    ASSERT_EQ(got.size(), c.sizes.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i], Numbered(i, c.sizes[i])) << "datagram " << i;
      EXPECT_EQ(from[i], a->LocalAddr());
    }
  }
}

// A receiver that reads one datagram at a time sees a train as separate datagrams.
TEST(UdpBatchTest, TrainsArriveAsSeparateDatagrams) {
  auto a = BindLoopback(), b = BindLoopback();
  ASSERT_TRUE(a && b);
  UdpSendBatch out;
  const std::vector<size_t> sizes = {1200, 1200, 1200, 1200, 90};
  for (size_t i = 0; i < sizes.size(); ++i) out.Add(Numbered(i, sizes[i]));
  ASSERT_TRUE(a->WriteBatch(out, b->LocalAddr()));
  b->SetReadDeadline(After(seconds(5)));
  for (size_t i = 0; i < sizes.size(); ++i) {
    uint8_t buf[2048];
    auto n = b->ReadFrom(buf, nullptr);
    ASSERT_TRUE(n) << n.error().Text();
    EXPECT_EQ(Bytes(buf, buf + *n), Numbered(i, sizes[i]));
  }
}

TEST(UdpBatchTest, DropsDatagramsLongerThanTheLimit) {
  auto a = BindLoopback(), b = BindLoopback();
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->WriteTo(Numbered(0, 10), b->LocalAddr()));
  ASSERT_TRUE(a->WriteTo(Bytes(2049, 1), b->LocalAddr()));  // one byte too long
  UdpSendBatch too_long;                                    // a whole train too long
  for (int i = 0; i < 3; ++i) too_long.Add(Bytes(2100, 2));
  ASSERT_TRUE(a->WriteBatch(too_long, b->LocalAddr()));
  ASSERT_TRUE(a->WriteTo(Bytes(2048, 3), b->LocalAddr()));  // exactly the limit
  ASSERT_TRUE(a->WriteTo(Numbered(1, 20), b->LocalAddr()));
  UdpRecvBatch in(2048, 4);
  const std::vector<Bytes> got = ReadDatagrams(*b, in, 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], Numbered(0, 10));
  EXPECT_EQ(got[1], Bytes(2048, 3));
  EXPECT_EQ(got[2], Numbered(1, 20));
}

// With room for fewer reads than datagrams waiting, later calls return the rest.
TEST(UdpBatchTest, ReadsAtMostItsRoomPerCall) {
  auto a = BindLoopback(), b = BindLoopback();
  ASSERT_TRUE(a && b);
  UdpSendBatch out;  // growing sizes: no two datagrams share a train
  for (size_t i = 0; i < 10; ++i) out.Add(Numbered(i, 10 + i));
  ASSERT_TRUE(a->WriteBatch(out, b->LocalAddr()));
  UdpRecvBatch in(2048, 3);
  b->SetReadDeadline(After(seconds(5)));
  size_t next = 0;
  while (next < 10) {
    auto st = b->ReadBatch(in);
    ASSERT_TRUE(st) << st.error().Text();
    ASSERT_GE(in.Count(), 1u);
    ASSERT_LE(in.Count(), 3u);
    for (size_t i = 0; i < in.Count(); ++i, ++next) {
      EXPECT_EQ(Bytes(in.Datagram(i).begin(), in.Datagram(i).end()), Numbered(next, 10 + next));
    }
  }
}

TEST(UdpBatchTest, ReadBatchEndsOnDeadlineAndOnClose) {
  auto b = BindLoopback();
  ASSERT_TRUE(b);
  UdpRecvBatch in(2048, 4);
  b->SetReadDeadline(After(milliseconds(50)));
  auto st = b->ReadBatch(in);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrTimeout));

  b->SetReadDeadline(kNoDeadline);
  std::jthread closer([&] {
    std::this_thread::sleep_for(milliseconds(50));
    b->Close();
  });
  st = b->ReadBatch(in);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrClosed));
  UdpSendBatch out;
  out.Add(Bytes(5, 1));
  auto w = b->WriteBatch(out, NetAddr{0x7f000001, 9});
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().Is(ErrClosed));
}

}  // namespace
}  // namespace quillmoor::base
