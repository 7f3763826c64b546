#include "base/coalescer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "base/testing/invoke_queue.h"

namespace quillmoor::base {
namespace {

using namespace std::chrono_literals;

// Marked regions as bits: merging is the union.
void Union(uint64_t& pending, uint64_t incoming) { pending |= incoming; }

TEST(CoalescerTest, ABurstCostsOneInvokeAndDeliversTheLatest) {
  testing::InvokeQueue ui;
  std::vector<int> got;
  Coalescer<int> c(ui.Invoke(), [&](int v) { got.push_back(v); });
  for (int v : {1, 2, 3}) c.Post(v);
  EXPECT_EQ(ui.Pending(), 1u);
  ui.Pump();
  EXPECT_EQ(got, std::vector<int>{3});
  // Nothing pending: an empty run delivers nothing, the next post invokes again.
  EXPECT_EQ(ui.Pump(), 0u);
  c.Post(4);
  EXPECT_EQ(ui.Pump(), 1u);
  EXPECT_EQ(got, (std::vector<int>{3, 4}));
}

TEST(CoalescerTest, RegionsAreMergedIntoTheirUnion) {
  testing::InvokeQueue ui;
  std::vector<uint64_t> got;
  Coalescer<uint64_t> c(ui.Invoke(), Union, [&](uint64_t v) { got.push_back(v); });
  c.Post(0b0001);
  c.Post(0b0100);
  c.Post(0b0101);
  ui.Pump();
  c.Post(0b1000);
  ui.Pump();
  EXPECT_EQ(got, (std::vector<uint64_t>{0b0101, 0b1000}));
}

TEST(CoalescerTest, APostWhileDeliveringIsDeliveredByTheNextRun) {
  testing::InvokeQueue ui;
  std::vector<int> got;
  std::unique_ptr<Coalescer<int>> c;
  c = std::make_unique<Coalescer<int>>(ui.Invoke(), [&](int v) {
    got.push_back(v);
    if (v == 1) c->Post(2);
  });
  c->Post(1);
  ui.Pump();
  EXPECT_EQ(ui.Pending(), 1u);
  ui.Pump();
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

TEST(CoalescerTest, NothingIsDeliveredOnceTheOwnerIsGone) {
  testing::InvokeQueue ui;
  int delivered = 0;
  std::function<void(int)> poster;
  {
    Coalescer<int> c(ui.Invoke(), [&](int) { ++delivered; });
    poster = c.Poster();
    poster(1);  // queued, then the window goes before the UI runs it
  }
  ui.Pump();
  poster(2);  // a session task still holds the poster
  EXPECT_EQ(ui.Pump(), 0u);
  EXPECT_EQ(delivered, 0);
}

// Producers on several threads against a running UI thread: never more than one
// invoke pending, and together the deliveries cover every region posted.
TEST(CoalescerTest, ProducersOnManyThreads) {
  testing::InvokeQueue ui;
  std::atomic<uint64_t> delivered_union{0};
  std::atomic<int> deliveries{0};
  std::atomic<size_t> most_pending{0};
  Invoker counting = [&, inner = ui.Invoke()](std::function<void()> fn) {
    inner(std::move(fn));
    size_t now = ui.Pending();
    size_t seen = most_pending.load();
    while (now > seen && !most_pending.compare_exchange_weak(seen, now)) {
    }
  };
  Coalescer<uint64_t> c(counting, Union, [&](uint64_t v) {
    delivered_union |= v;
    ++deliveries;
  });

  constexpr int kProducers = 4, kPosts = 5000;
  std::atomic<int> running{kProducers};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p, post = c.Poster()] {
      for (int i = 0; i < kPosts; ++i) post(uint64_t{1} << ((p * 16 + i) % 64));
      --running;
    });
  }
  // The UI thread: this one, pumping until the producers are done and it is idle.
  for (int rounds = 0; rounds < 1'000'000; ++rounds) {
    const bool done = running == 0;
    if (ui.Pump() == 0 && done) break;
  }
  for (auto& t : producers) t.join();
  ui.Pump();

  EXPECT_EQ(delivered_union.load(), ~uint64_t{0});
  EXPECT_EQ(most_pending.load(), 1u);
  EXPECT_EQ(ui.Queued(), static_cast<size_t>(deliveries.load()));
}

// One producer, latest wins: what arrives is in order and ends with the last value.
TEST(CoalescerTest, LatestWinsKeepsOrderUnderLoad) {
  testing::InvokeQueue ui;
  std::vector<int> got;
  Coalescer<int> c(ui.Invoke(), [&](int v) { got.push_back(v); });
  constexpr int kPosts = 20000;
  std::atomic<bool> done{false};
  std::thread producer([&, post = c.Poster()] {
    for (int i = 1; i <= kPosts; ++i) post(i);
    done = true;
  });
  for (int rounds = 0; rounds < 1'000'000; ++rounds) {
    const bool finished = done;
    if (ui.Pump() == 0 && finished) break;
  }
  producer.join();
  ui.Pump();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), kPosts);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());  // no value twice
}

}  // namespace
}  // namespace quillmoor::base
