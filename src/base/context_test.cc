/*
 * Exercises Context: ending once with ErrCanceled or ErrTimeout, callbacks run once or not at all
 * after Stop, Stop waiting for a running callback, deadlines inherited from parents, and endings
 * passed from parent to child but not back up. Several tests race threads and rely on short
 * sleeps.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace quillmoor::base {
namespace {

using std::chrono::milliseconds;

TEST(ContextTest, CancelEndsWithErrCanceledOnce) {
  auto ctx = Context::New();
  EXPECT_FALSE(ctx->Done());
  EXPECT_TRUE(ctx->Err());
  // While the context runs, Wait gives up after 10 ms and returns false.
  EXPECT_FALSE(ctx->Wait(After(milliseconds(10))));
  EXPECT_EQ(ctx->Deadline(), kNoDeadline);
  int runs = 0;
  auto reg = ctx->OnCancel([&] { ++runs; });
  ctx->Cancel();
  // The second Cancel finds the error already set and does nothing, so the callback has run once.
  ctx->Cancel();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(ctx->Done());
  EXPECT_TRUE(ctx->Wait(After(milliseconds(10))));
  ASSERT_FALSE(ctx->Err());
  EXPECT_TRUE(ctx->Err().error().Is(ErrCanceled));
  EXPECT_FALSE(reg.Stop());  // it has run
}

TEST(ContextTest, CallbackOnEndedContextRunsAtOnce) {
  auto ctx = Context::New();
  ctx->Cancel();
  bool ran = false;
  auto reg = ctx->OnCancel([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(reg.Stop());
}

TEST(ContextTest, StoppedCallbackNeverRuns) {
  auto ctx = Context::New();
  bool ran = false;
  {
    auto reg = ctx->OnCancel([&] { ran = true; });
    auto moved = std::move(reg);
    EXPECT_FALSE(reg.Stop());  // the moved-from object holds nothing
    EXPECT_TRUE(moved.Stop());
  }
  { auto dropped = ctx->OnCancel([&] { ran = true; }); }  // destructor unregisters
  ctx->Cancel();
  EXPECT_FALSE(ran);
}

TEST(ContextTest, StopWaitsForRunningCallback) {
  auto ctx = Context::New();
  std::atomic<bool> started{false}, finished{false};
  auto reg = ctx->OnCancel([&] {
    started = true;
    std::this_thread::sleep_for(milliseconds(80));
    finished = true;
  });
  // The callback runs on the canceller thread for 80 ms; Stop on this thread sees it running and
  // blocks until it returns.
  std::jthread canceller([&] { ctx->Cancel(); });
  // Polls for up to about 400 ms for the callback to start.
  for (int i = 0; i < 200 && !started; ++i) std::this_thread::sleep_for(milliseconds(2));
  ASSERT_TRUE(started);
  EXPECT_FALSE(reg.Stop());
  EXPECT_TRUE(finished);  // Stop returned only after the callback finished
}

TEST(ContextTest, DeadlineEndsWithErrTimeoutAndFiresCallbacks) {
  auto root = Context::New();
  // The root has no deadline, so this child registers with the timer thread.
  auto ctx = root->WithTimeout(milliseconds(40));
  std::promise<TimePoint> fired;
  auto reg = ctx->OnCancel([&] { fired.set_value(Now()); });
  auto f = fired.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_GE(f.get(), ctx->Deadline());  // not early
  EXPECT_TRUE(ctx->Err().error().Is(ErrTimeout));
  EXPECT_FALSE(root->Done());
}

TEST(ContextTest, PastDeadlineEndsAtOnce) {
  // A deadline already past ends the child inside MakeChild, without the timer.
  auto ctx = Context::New()->WithDeadline(Now() - milliseconds(1));
  EXPECT_TRUE(ctx->Done());
  EXPECT_TRUE(ctx->Err().error().Is(ErrTimeout));
}

TEST(ContextTest, ChildrenEndWithParentButNotTheOtherWay) {
  auto root = Context::New();
  auto child = root->WithCancel();
  // The grandchild's 30 s deadline never comes into play: the root's Cancel reaches it through
  // child and gives ErrCanceled.
  auto grandchild = child->WithTimeout(std::chrono::seconds(30));
  auto sibling = root->WithCancel();
  sibling->Cancel();
  EXPECT_FALSE(root->Done());
  EXPECT_FALSE(child->Done());
  root->Cancel();
  EXPECT_TRUE(child->Err().error().Is(ErrCanceled));
  EXPECT_TRUE(grandchild->Err().error().Is(ErrCanceled));
  // A child made from an ended parent is born ended.
  EXPECT_TRUE(root->WithCancel()->Done());
}

TEST(ContextTest, ChildInheritsEarlierParentDeadlineAndItsTimeout) {
  auto parent = Context::New()->WithTimeout(milliseconds(30));
  // The 60 s are capped to the parent's 30 ms. The child has no timer of its own and gets the
  // parent's ErrTimeout through the link.
  auto child = parent->WithTimeout(std::chrono::seconds(60));
  EXPECT_EQ(child->Deadline(), parent->Deadline());
  EXPECT_TRUE(child->Wait(After(std::chrono::seconds(2))));
  EXPECT_TRUE(child->Err().error().Is(ErrTimeout));
}

TEST(ContextTest, WaitWakesOnCancelFromAnotherThread) {
  auto ctx = Context::New();
  std::jthread t([&] {
    std::this_thread::sleep_for(milliseconds(30));
    ctx->Cancel();
  });
  EXPECT_TRUE(ctx->Wait(After(std::chrono::seconds(2))));
}

TEST(ContextTest, DroppedChildrenAndTimersDoNotFire) {
  auto root = Context::New();
  std::atomic<int> fired{0};
  for (int i = 0; i < 100; ++i) {
    auto c = root->WithTimeout(milliseconds(20));
    // reg goes first, then the child. The child's destructor removes its timer entry and its
    // parent link leaves root's callback list, so neither the deadline nor root's Cancel runs
    // anything.
    auto reg = c->OnCancel([&] { ++fired; });
  }  // each child and its registration are gone before the deadline
  std::this_thread::sleep_for(milliseconds(60));
  root->Cancel();
  EXPECT_EQ(fired, 0);
}

TEST(ContextTest, ConcurrentCancelAndRegistrationRunEachCallbackOnce) {
  for (int round = 0; round < 20; ++round) {
    auto ctx = Context::New();
    std::atomic<int> runs{0};
    std::vector<CancelCallback> regs(50);
    std::jthread registrar([&] {
      // Each OnCancel either queues before the ending and is run by one canceller, or runs at once
      // after it, so every callback counts once.
      for (auto& r : regs) r = ctx->OnCancel([&] { ++runs; });
    });
    std::jthread c1([&] { ctx->Cancel(); });
    std::jthread c2([&] { ctx->Cancel(); });
    registrar.join();
    c1.join();
    c2.join();
    EXPECT_EQ(runs, 50);
  }
}

}  // namespace
}  // namespace quillmoor::base
