/*
 * Exercises Chan from one or many threads: order and capacity, deadlines, Close waking blocked
 * callers, context cancellation and timeouts, and a many-thread run that counts and sums every
 * value.
 */
#include "base/chan.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace quillmoor::base {
namespace {

using std::chrono::milliseconds;

TEST(ChanTest, FifoAndCapacity) {
  Chan<int> ch(2);
  EXPECT_TRUE(ch.TrySend(1));
  EXPECT_TRUE(ch.Send(2));
  EXPECT_FALSE(ch.TrySend(3));  // full
  EXPECT_EQ(ch.Size(), 2u);
  EXPECT_EQ(*ch.Recv(), 1);
  EXPECT_EQ(ch.TryRecv(), 2);
  EXPECT_EQ(ch.TryRecv(), std::nullopt);
  EXPECT_EQ(Chan<int>(0).Capacity(), 1u);
}

TEST(ChanTest, FailedTrySendLeavesTheValue) {
  Chan<std::unique_ptr<int>> ch(1);
  ASSERT_TRUE(ch.TrySend(std::make_unique<int>(1)));
  auto v = std::make_unique<int>(2);
  // TrySend moves from its argument only when it queues it, so on a full queue `v` still owns its
  // int.
  EXPECT_FALSE(ch.TrySend(std::move(v)));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, 2);
}

TEST(ChanTest, DeadlinesOnFullAndEmpty) {
  Chan<int> ch(1);
  auto r = ch.Recv(After(milliseconds(20)));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrTimeout));
  ASSERT_TRUE(ch.Send(1));
  auto s = ch.Send(2, After(milliseconds(20)));
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(ErrTimeout));
  EXPECT_EQ(*ch.Recv(After(milliseconds(20))), 1);
}

TEST(ChanTest, CloseDrainsThenFailsAndWakesEveryone) {
  Chan<int> full(1);
  ASSERT_TRUE(full.Send(7));
  Chan<int> empty(1);
  std::vector<std::future<Status>> senders;
  std::vector<std::future<Result<int>>> receivers;
  for (int i = 0; i < 3; ++i) {
    senders.push_back(std::async(std::launch::async, [&] { return full.Send(8); }));
    receivers.push_back(std::async(std::launch::async, [&] { return empty.Recv(); }));
  }
  // The pause gives the three senders and three receivers time to block before Close, which must
  // then wake each of them with ErrClosed.
  std::this_thread::sleep_for(milliseconds(30));
  full.Close();
  empty.Close();
  full.Close();  // idempotent
  for (auto& s : senders) {
    ASSERT_EQ(s.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_TRUE(s.get().error().Is(ErrClosed));
  }
  for (auto& r : receivers) {
    ASSERT_EQ(r.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_TRUE(r.get().error().Is(ErrClosed));
  }
  EXPECT_EQ(*full.Recv(), 7);  // queued before Close
  EXPECT_TRUE(full.Recv().error().Is(ErrClosed));
  EXPECT_FALSE(full.TrySend(1));
  EXPECT_TRUE(full.Send(1).error().Is(ErrClosed));
}

TEST(ChanTest, ContextEndsBlockedCalls) {
  Chan<int> ch(1);
  auto ctx = Context::New();
  auto recv = std::async(std::launch::async, [&] { return ch.Recv(kNoDeadline, ctx.get()); });
  std::this_thread::sleep_for(milliseconds(30));
  // The receiver waits on an empty, open queue, so only the cancellation can end it, and Recv then
  // reports the context's error.
  ctx->Cancel();
  ASSERT_EQ(recv.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_TRUE(recv.get().error().Is(ErrCanceled));

  ASSERT_TRUE(ch.Send(1));
  auto timed = Context::New()->WithTimeout(milliseconds(20));
  // The queue already holds 1, so this Send waits until the 20 ms context ends; the test expects
  // that context's error to be ErrTimeout.
  auto s = ch.Send(2, kNoDeadline, timed.get());
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(ErrTimeout));
  // A ready value is still delivered although the context has ended.
  EXPECT_EQ(*ch.Recv(kNoDeadline, timed.get()), 1);
}

TEST(ChanTest, ManyProducersAndConsumersLoseNothing) {
  Chan<int> ch(4);
  constexpr int kPerProducer = 1000;
  std::atomic<long> sum{0};
  std::atomic<int> count{0};
  {
    std::vector<std::jthread> threads;
    for (int p = 0; p < 3; ++p) {
      threads.emplace_back([&, p] {
        // Producer p sends p*1000+1 through p*1000+1000, so the three together send each of 1 to
        // 3000 exactly once.
        for (int i = 1; i <= kPerProducer; ++i) ASSERT_TRUE(ch.Send(p * kPerProducer + i));
      });
    }
    for (int c = 0; c < 3; ++c) {
      threads.emplace_back([&] {
        while (auto v = ch.Recv(After(std::chrono::seconds(5)))) {
          sum += *v;
          ++count;
        }
      });
    }
    // Joining the producers before Close means every value is queued first; consumers then drain
    // the rest, stop on ErrClosed, and the jthreads join them at the end of the block.
    for (int p = 0; p < 3; ++p) threads[p].join();
    ch.Close();
  }
  const long n = 3 * kPerProducer;
  EXPECT_EQ(count, n);
  // With n = 3000 the expected sum is 3000*3001/2 = 4501500, so a lost or repeated value changes
  // the count or the sum.
  EXPECT_EQ(sum, n * (n + 1) / 2);
}

}  // namespace
}  // namespace quillmoor::base
