/*
 * Drives one Keepalive through fixed times, with a 10 s interval and a 30 s timeout. The test
 * covers the first ping, replies that match and replies that don't, rescheduling, and the
 * time-out.
 */
#include "mux/keepalive.h"

#include <gtest/gtest.h>

namespace quillmoor::mux {
namespace {

using base::seconds;
using Action = Keepalive::Action;

TEST(KeepaliveTest, PingsOnScheduleAndTimesOutWithoutReply) {
  const base::TimePoint t0{};
  Keepalive k(seconds(10), seconds(30), t0);
  EXPECT_EQ(k.NextWake(), t0 + seconds(10));
  EXPECT_EQ(k.Poll(t0 + seconds(9)).action, Action::kNone);
  auto step = k.Poll(t0 + seconds(10));
  EXPECT_EQ(step.action, Action::kSendPing);
  EXPECT_EQ(step.ping_id, 0u);
  // While a ping is unanswered, Poll asks for no second one.
  EXPECT_EQ(k.Poll(t0 + seconds(11)).action, Action::kNone);  // one ping at a time

  k.OnReply(5, t0 + seconds(12));  // a reply to another ping changes nothing
  EXPECT_TRUE(k.waiting());
  k.OnReply(0, t0 + seconds(12));
  EXPECT_FALSE(k.waiting());
  EXPECT_EQ(k.NextWake(), t0 + seconds(22));
  EXPECT_EQ(k.Poll(t0 + seconds(21)).action, Action::kNone);
  step = k.Poll(t0 + seconds(22));
  EXPECT_EQ(step.action, Action::kSendPing);
  EXPECT_EQ(step.ping_id, 1u);

  // The ping sent at 22 s with a 30 s timeout must be answered by 52 s.
  EXPECT_EQ(k.NextWake(), t0 + seconds(52));
  EXPECT_EQ(k.Poll(t0 + seconds(51)).action, Action::kNone);
  // The deadline itself already counts as timed out, because Poll compares with >=.
  EXPECT_EQ(k.Poll(t0 + seconds(52)).action, Action::kTimedOut);
}

}  // namespace
}  // namespace quillmoor::mux
