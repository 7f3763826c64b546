#include "base/reply.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "base/testing/invoke_queue.h"

namespace quillmoor::base {
namespace {

using namespace std::chrono_literals;

// The ways a wait ends, each on a fresh slot. `setup` returns the handle the UI
// still holds while the waiter waits (none: the UI has let go of it).
TEST(ReplyTest, WaysAWaitEnds) {
  using Held = std::optional<Reply<int>>;
  struct Case {
    const char* name;
    std::function<Held(ReplySlot<int>&, Context&)> setup;
    std::optional<int> answer;  // the expected answer; none: `error`
    const Error* error;
  };
  const std::vector<Case> cases = {
      {"answered, handle kept",
       [](ReplySlot<int>& s, Context&) -> Held {
         auto r = s.Handle();
         EXPECT_TRUE(r.Send(7));
         return r;
       },
       7, nullptr},
      {"answered, handle dropped",
       [](ReplySlot<int>& s, Context&) -> Held {
         EXPECT_TRUE(s.Handle().Send(8));
         return std::nullopt;
       },
       8, nullptr},
      {"nobody answers", [](ReplySlot<int>& s, Context&) -> Held { return s.Handle(); },
       std::nullopt, &ErrTimeout},
      {"context cancelled",
       [](ReplySlot<int>& s, Context& ctx) -> Held {
         ctx.Cancel();
         return s.Handle();
       },
       std::nullopt, &ErrCanceled},
      {"handle dropped unanswered",
       [](ReplySlot<int>& s, Context&) -> Held {
         (void)s.Handle();
         return std::nullopt;
       },
       std::nullopt, &ErrNoReply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReplySlot<int> slot;
    auto ctx = Context::New();
    Held held = c.setup(slot, *ctx);
    auto got = slot.Wait(After(30ms), ctx.get());
    if (c.answer) {
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_EQ(*got, *c.answer);
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().Is(*c.error)) << got.error().Text();
    }
  }
}

TEST(ReplyTest, OnlyTheFirstAnswerCounts) {
  ReplySlot<std::string> slot;
  auto reply = slot.Handle();
  auto copy = slot.Handle();
  EXPECT_TRUE(reply.Send("sim"));
  EXPECT_FALSE(copy.Send("não"));
  auto got = slot.Wait(After(1s));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "sim");
  // After the waiter took its answer nothing more is taken.
  EXPECT_FALSE(reply.Send("outra"));
}

TEST(ReplyTest, AnswerAfterTheWaiterGaveUpIsDropped) {
  std::optional<Reply<bool>> late;
  {
    ReplySlot<bool> slot;
    late = slot.Handle();
    auto got = slot.Wait(After(10ms));
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Is(ErrTimeout));
    EXPECT_FALSE(late->Send(true));
  }
  // The slot and its waiter are gone; the handle still answers harmlessly.
  EXPECT_FALSE(late->Send(true));
}

TEST(ReplyTest, AskHandsTheReplyToTheUiThread) {
  testing::InvokeQueue ui;
  std::atomic<bool> stop{false};
  std::thread ui_thread([&] {
    while (!stop) {
      if (ui.Pump() == 0) std::this_thread::sleep_for(1ms);
    }
  });
  const std::thread::id ui_id = ui_thread.get_id();
  std::thread::id shown_on;
  auto got = Ask<bool>(ui.Invoke(), [&](Reply<bool> r) {
    shown_on = std::this_thread::get_id();
    r.Send(true);
  }, 10s);
  // An answer that is itself a result (the privacy screen's switch reports an
  // error), and a UI that keeps the reply but never answers.
  auto failed = Ask<Status>(ui.Invoke(), [](Reply<Status> r) { r.Send(Fail("sem tela")); }, 10s);
  std::vector<Reply<Status>> kept;
  auto silent = Ask<Status>(ui.Invoke(), [&](Reply<Status> r) { kept.push_back(r); }, 20ms);
  stop = true;
  ui_thread.join();
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_TRUE(*got);
  EXPECT_EQ(shown_on, ui_id);
  ASSERT_TRUE(failed);
  ASSERT_FALSE(*failed);
  EXPECT_EQ(failed->error().Text(), "sem tela");
  ASSERT_FALSE(silent);
  EXPECT_TRUE(silent.error().Is(ErrTimeout));
}

TEST(ReplyTest, AskEndsAtOnceWhenTheCallbackIsDropped) {
  // The UI's loop has ended: queued callbacks are destroyed unrun. The wait must not
  // sit out its whole limit (it would answer ErrTimeout after it).
  Invoker dropping = [](std::function<void()> fn) { fn = nullptr; };
  auto got = Ask<bool>(dropping, [](Reply<bool> r) { r.Send(true); }, 60s);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(ErrNoReply)) << got.error().Text();
}

// An answer racing the waiter's deadline: Send's answer must say whether the
// waiter got it, whichever side wins; a second answer never counts.
TEST(ReplyTest, SendTellsWhetherTheWaiterGotTheAnswer) {
  std::mt19937 rng(5);
  int taken = 0, dropped = 0;
  for (int i = 0; i < 600; ++i) {
    ReplySlot<int> slot;
    auto reply = slot.Handle();
    const auto delay = std::chrono::microseconds(rng() % 2000);
    bool sent = false, sent_again = false;
    std::thread ui([&] {
      std::this_thread::sleep_for(delay);
      sent = reply.Send(i);
      sent_again = reply.Send(-1);
    });
    auto got = slot.Wait(After(1ms));
    ui.join();
    ASSERT_EQ(sent, got.has_value()) << "round " << i;
    ASSERT_FALSE(sent_again) << "round " << i;
    if (got) {
      EXPECT_EQ(*got, i);
      ++taken;
    } else {
      ++dropped;
    }
  }
  RecordProperty("taken", taken);
  RecordProperty("dropped", dropped);
}

}  // namespace
}  // namespace quillmoor::base
