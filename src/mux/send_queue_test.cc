/*
 * Tests SendQueue with payload-less data frames told apart only by their stream ID. They cover the
 * capacity and its urgent reserve, cancelling before and after Pop, and Close failing queued
 * frames and later calls.
 */
#include "mux/send_queue.h"

#include <gtest/gtest.h>

#include "mux/errors.h"

namespace quillmoor::mux {
namespace {

std::shared_ptr<OutFrame> F(uint32_t stream) {
  return std::make_shared<OutFrame>(FrameHeader{FrameType::kData, 0, stream, 0});
}

// The stream ID lies big-endian at byte 4 of the encoded header.
uint32_t StreamOf(const OutFrame& f) { return base::LoadBE32(&f.header[4]); }

TEST(SendQueueTest, BoundedWithAReserveForUrgentFramesInOrder) {
  SendQueue q(2);
  const auto soon = base::After(base::milliseconds(20));
  ASSERT_TRUE(q.Push(F(1), soon));
  ASSERT_TRUE(q.Push(F(2), soon));
  auto full = q.Push(F(3), soon);
  ASSERT_FALSE(full);
  EXPECT_TRUE(full.error().Is(ErrWriteTimeout));
  // With two frames queued, urgent pushes may go up to four, so 4 and 5 fit and 6 times out. Frame
  // 3 never entered, so Pop yields 1, 2, 4, 5.
  ASSERT_TRUE(q.Push(F(4), soon, true));
  ASSERT_TRUE(q.Push(F(5), soon, true));
  EXPECT_FALSE(q.Push(F(6), soon, true));
  for (uint32_t want : {1u, 2u, 4u, 5u}) EXPECT_EQ(StreamOf(*q.Pop()), want);
}

TEST(SendQueueTest, CancelOnlyBeforeTheSenderTookTheFrame) {
  SendQueue q(4);
  auto a = F(1), b = F(2);
  ASSERT_TRUE(q.Push(a, base::kNoDeadline));
  ASSERT_TRUE(q.Push(b, base::kNoDeadline));
  auto taken = q.Pop();
  EXPECT_FALSE(q.Cancel(a));
  EXPECT_TRUE(q.Cancel(b));
  q.Complete(*taken, {});
  EXPECT_TRUE(q.Wait(*a, base::kNoDeadline));
  // b was cancelled, so nothing ever completes it and Wait can only time out.
  auto late = q.Wait(*b, base::After(base::milliseconds(10)));
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().Is(ErrWriteTimeout));
}

TEST(SendQueueTest, CloseFailsWaitingFramesAndLaterPushes) {
  SendQueue q(4);
  auto a = F(1);
  ASSERT_TRUE(q.Push(a, base::kNoDeadline));
  q.Close();
  auto st = q.Wait(*a, base::kNoDeadline);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrSessionShutdown));
  EXPECT_TRUE(q.Push(F(2), base::kNoDeadline).error().Is(ErrSessionShutdown));
  EXPECT_EQ(q.Pop(), nullptr);
}

}  // namespace
}  // namespace quillmoor::mux
