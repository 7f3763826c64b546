#include "win/invoke_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace quillmoor::win {
namespace {

// Producers push while a consumer keeps taking: every callback is taken exactly
// once and each producer's callbacks come out in the order it pushed them.
TEST(InvokeQueue, ConcurrentPushesAreTakenOnceInOrder) {
  constexpr int kThreads = 8, kEach = 2000;
  InvokeQueue queue;
  std::vector<std::pair<int, int>> ran;  // (thread, sequence), consumer thread only
  std::atomic<int> producers_left{kThreads};
  std::thread consumer([&] {
    for (int spins = 0; spins < 10'000'000; ++spins) {
      const bool last = producers_left.load() == 0;
      for (auto& cb : queue.TakeAll()) cb();
      if (last) break;
    }
  });
  {
    std::vector<std::jthread> producers;
    for (int t = 0; t < kThreads; ++t) {
      producers.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) queue.Push([&ran, t, i] { ran.emplace_back(t, i); });
        producers_left.fetch_sub(1);
      });
    }
  }
  consumer.join();
  ASSERT_EQ(ran.size(), static_cast<size_t>(kThreads * kEach));
  std::map<int, int> next;
  for (auto [t, i] : ran) {
    EXPECT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
  }
}

// A callback may queue another while the taken list runs; the new one waits for
// the next TakeAll instead of being lost or run twice.
TEST(InvokeQueue, PushDuringRunGoesToTheNextTake) {
  InvokeQueue queue;
  int inner = 0;
  queue.Push([&] { queue.Push([&] { ++inner; }); });
  for (auto& cb : queue.TakeAll()) cb();
  EXPECT_EQ(inner, 0);
  auto second = queue.TakeAll();
  ASSERT_EQ(second.size(), 1u);
  second[0]();
  EXPECT_EQ(inner, 1);
  EXPECT_TRUE(queue.TakeAll().empty());
}

}  // namespace
}  // namespace quillmoor::win
