#include "base/background_closer.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillmoor::base {
namespace {

using namespace std::chrono_literals;

// An object whose destruction lasts until its gate opens (at most `limit`); it
// notes where it was destroyed and whether the gate opened in time.
struct SlowToClose {
  struct Report {
    std::thread::id thread;
    bool gate_opened = false;
  };
  using Done = std::shared_ptr<std::promise<Report>>;
  SlowToClose(std::shared_future<void> g, Done d, Duration l = 10s)
      : gate(std::move(g)), done(std::move(d)), limit(l) {}
  ~SlowToClose() {
    Report r{std::this_thread::get_id(), gate.wait_for(limit) == std::future_status::ready};
    done->set_value(r);
  }
  std::shared_future<void> gate;
  Done done;  // shared: the report outlives a thread left behind
  Duration limit;
};

TEST(BackgroundCloserTest, HandOffReturnsWhileDestructionGoesOn) {
  BackgroundCloser closer;
  std::promise<void> gate;
  auto done = std::make_shared<std::promise<SlowToClose::Report>>();
  auto report = done->get_future();
  closer.Dispose(std::make_unique<SlowToClose>(gate.get_future().share(), done));
  // Destroying it here would wait for a gate that only opens after Dispose returned.
  gate.set_value();
  ASSERT_EQ(report.wait_for(20s), std::future_status::ready);
  const auto r = report.get();
  EXPECT_TRUE(r.gate_opened);
  EXPECT_NE(r.thread, std::this_thread::get_id());
  EXPECT_TRUE(closer.Finish(5s));
}

TEST(BackgroundCloserTest, ObjectsGoInHandOffOrderAndFinishWaitsForThem) {
  std::mutex mu;
  std::vector<int> order;
  struct Noted {
    Noted(std::mutex* m, std::vector<int>* o, int i) : mu(m), order(o), n(i) {}
    Noted(const Noted&) = delete;
    std::mutex* mu;
    std::vector<int>* order;
    int n;
    ~Noted() {
      std::this_thread::sleep_for(2ms);
      std::lock_guard lock(*mu);
      order->push_back(n);
    }
  };
  {
    BackgroundCloser closer;
    for (int i = 0; i < 5; ++i) closer.Dispose(std::make_unique<Noted>(&mu, &order, i));
    // A shared object goes when its last reference, the one handed over, goes.
    auto shared = std::make_shared<Noted>(&mu, &order, 5);
    closer.Dispose(std::move(shared));
  }  // the destructor waits for all of them
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(BackgroundCloserTest, FinishGivesUpOnADestructionThatHangs) {
  std::promise<void> gate;
  auto done = std::make_shared<std::promise<SlowToClose::Report>>();
  auto report = done->get_future();
  BackgroundCloser closer;
  closer.Dispose(std::make_unique<SlowToClose>(gate.get_future().share(), done, 30s));
  EXPECT_FALSE(closer.Finish(50ms));

  // Once finished, a hand-off is destroyed on the caller's thread.
  std::promise<void> open;
  open.set_value();
  auto inline_done = std::make_shared<std::promise<SlowToClose::Report>>();
  closer.Dispose(std::make_unique<SlowToClose>(open.get_future().share(), inline_done));
  EXPECT_EQ(inline_done->get_future().get().thread, std::this_thread::get_id());

  // The left-behind thread still ends its work when the destruction can go on.
  gate.set_value();
  ASSERT_EQ(report.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(report.get().gate_opened);
}

}  // namespace
}  // namespace quillmoor::base
