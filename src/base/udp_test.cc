/*
 * Tests UdpSocket over pairs of loopback sockets from BindLoopback: delivery with the sender's
 * address, the report of a datagram larger than the read buffer, read deadlines, Close waking a
 * blocked reader, and bind failures. Each test sets a read deadline or waits with a bounded time
 * before blocking, so a lost datagram fails the test rather than hanging it.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/net.h"
#include "base/testing/loopback_udp.h"

namespace quillmoor::base {
namespace {

using std::chrono::milliseconds;
using testing::BindLoopback;

TEST(UdpTest, SendsAndReceivesWithSender) {
  auto a = BindLoopback(), b = BindLoopback();
  ASSERT_TRUE(a && b);
  // A nonzero port shows the bind picked a real port that the other socket can send to.
  EXPECT_NE(a->LocalAddr().port, 0);
  for (int i = 0; i < 3; ++i) {
    std::string msg = "datagram " + std::to_string(i);
    ASSERT_TRUE(a->WriteTo(AsBytes(msg), b->LocalAddr()));
  }
  // Two seconds bounds the reads below if a datagram never arrives.
  b->SetReadDeadline(After(seconds(2)));
  for (int i = 0; i < 3; ++i) {
    uint8_t buf[1500];
    NetAddr from;
    auto n = b->ReadFrom(buf, &from);
    ASSERT_TRUE(n) << n.error().Text();
    EXPECT_EQ(AsChars(ByteSpan(buf, *n)), "datagram " + std::to_string(i));
    // The reported sender must equal a's bound address, port included.
    EXPECT_EQ(from, a->LocalAddr());
  }
}

TEST(UdpTest, OversizedDatagramIsReportedAndDropped) {
  auto a = BindLoopback(), b = BindLoopback();
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->WriteTo(Bytes(100, 7), b->LocalAddr()));
  ASSERT_TRUE(a->WriteTo(AsBytes("ok"), b->LocalAddr()));
  b->SetReadDeadline(After(seconds(2)));
  uint8_t small[10];
  // The 100-byte datagram does not fit the 10-byte buffer; RecvFrom reports more than buf.size()
  // on both platforms, which ReadFrom turns into ErrDatagramTooLarge.
  auto r = b->ReadFrom(small, nullptr);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrDatagramTooLarge));
  // The oversized datagram was consumed by the failed read, so the next one read is "ok".
  auto n = b->ReadFrom(small, nullptr);
  ASSERT_TRUE(n) << n.error().Text();
  EXPECT_EQ(AsChars(ByteSpan(small, *n)), "ok");
}

TEST(UdpTest, ReadDeadlineThenUsable) {
  auto a = BindLoopback(), b = BindLoopback();
  ASSERT_TRUE(a && b);
  uint8_t buf[64];
  TimePoint start = Now();
  b->SetReadDeadline(After(milliseconds(50)));
  auto r = b->ReadFrom(buf, nullptr);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrTimeout));
  // 45 rather than 50 leaves room for a timer that wakes slightly early.
  EXPECT_GE(Now() - start, milliseconds(45));
  // A new deadline after a timeout must make the socket readable again.
  b->SetReadDeadline(After(seconds(2)));
  ASSERT_TRUE(a->WriteTo(AsBytes("x"), b->LocalAddr()));
  EXPECT_TRUE(b->ReadFrom(buf, nullptr));
}

TEST(UdpTest, CloseWakesBlockedReadFrom) {
  auto s = BindLoopback();
  ASSERT_TRUE(s);
  // No deadline is set, so this read blocks until Close ends it.
  auto blocked = std::async(std::launch::async, [&] {
    uint8_t buf[64];
    return s->ReadFrom(buf, nullptr);
  });
  // The pause lets the reader reach its wait before Close runs.
  std::this_thread::sleep_for(milliseconds(50));
  TimePoint closed_at = Now();
  s->Close();
  ASSERT_EQ(blocked.wait_for(seconds(2)), std::future_status::ready);
  EXPECT_LT(Now() - closed_at, milliseconds(500));
  auto r = blocked.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrClosed));
  // Writes after Close fail with the same error as reads.
  EXPECT_TRUE(s->WriteTo(AsBytes("x"), NetAddr{0x7f000001, 9}).error().Is(ErrClosed));
}

TEST(UdpTest, BindErrors) {
  auto a = BindLoopback();
  ASSERT_TRUE(a);
  // Binding a second socket to a's address must fail, and the message names that address in
  // parentheses.
  auto taken = UdpSocket::Bind(a->LocalAddr().ToString());
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().Text(), "endereço já em uso (" + a->LocalAddr().ToString() + ")");
  // An address with no port is refused.
  EXPECT_FALSE(UdpSocket::Bind("127.0.0.1"));
}

}  // namespace
}  // namespace quillmoor::base
