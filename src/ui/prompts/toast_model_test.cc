#include "ui/prompts/toast_model.h"

#include <gtest/gtest.h>

namespace quillmoor::ui {
namespace {

TEST(StackToastsTest, NewestAtBottomRightOlderAbove) {
  const Box work{0, 0, 1280, 984};  // a task bar of 40 at the bottom
  const std::vector<Box> three = StackToasts(work, 3);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[2], (Box{888, 868, 1268, 972}));
  EXPECT_EQ(three[1], (Box{888, 756, 1268, 860}));
  EXPECT_EQ(three[0], (Box{888, 644, 1268, 748}));
  // A work area that does not start at the origin (task bar on the left, top).
  const std::vector<Box> one = StackToasts(Box{60, 30, 1280, 1024}, 1);
  EXPECT_EQ(one[0], (Box{888, 908, 1268, 1012}));
  EXPECT_TRUE(StackToasts(work, 0).empty());
}

TEST(StackToastsTest, ClosingTheMiddleMovesTheOlderDown) {
  const Box work{0, 0, 1280, 1024};
  const std::vector<Box> before = StackToasts(work, 3), after = StackToasts(work, 2);
  EXPECT_EQ(after[1], before[2]);  // the newest stays
  EXPECT_EQ(after[0], before[1]);  // the oldest takes the middle's place
}

TEST(CloseBoxTest, Edges) {
  struct Case {
    int x, y;
    bool in;
  } cases[] = {
      {344, 6, true}, {373, 35, true}, {343, 20, false}, {374, 20, false},
      {350, 5, false}, {350, 36, false}, {10, 10, false},
  };
  for (const Case& c : cases) EXPECT_EQ(InCloseBox(kToastWidth, c.x, c.y), c.in) << c.x << "," << c.y;
}

TEST(ProgressTest, TrackAndFill) {
  EXPECT_EQ(ProgressTrack(kToastWidth, kToastHeight), (Box{72, 84, 364, 90}));
  struct Case {
    int pct, want;
  } cases[] = {{0, 0}, {1, 0}, {50, 146}, {100, 292}, {250, 292}, {-7, 0}};
  for (const Case& c : cases) EXPECT_EQ(ProgressFill(292, c.pct), c.want) << c.pct;
}

TEST(ToastStateTest, CancelIsHandedOutOnceThenAClickCloses) {
  int cancels = 0;
  ToastState toast("Enviando", [&] { ++cancels; });
  toast.Set("a.txt — 10%", 10);
  std::function<void()> cancel;
  EXPECT_FALSE(toast.Click(cancel));  // the toast stays
  ASSERT_TRUE(cancel);
  cancel();
  std::function<void()> again;
  EXPECT_TRUE(toast.Click(again));  // no callback left: closes
  EXPECT_FALSE(again);
  EXPECT_EQ(cancels, 1);
}

TEST(ToastStateTest, FinishDropsBarAndCancelAndClosesAfterLinger) {
  bool cancelled = false;
  ToastState toast("Recebendo", [&] { cancelled = true; });
  const base::TimePoint t0 = base::Now();
  toast.Set("x — 40%", 40);
  EXPECT_FALSE(toast.Due(t0 + std::chrono::hours(1)));  // in progress: stays
  toast.Finish("x recebido.", t0);
  EXPECT_EQ(toast.text(), "x recebido.");
  EXPECT_EQ(toast.percent(), -1);
  EXPECT_FALSE(toast.cancellable());
  EXPECT_FALSE(toast.Due(t0 + kToastLinger - std::chrono::milliseconds(1)));
  EXPECT_TRUE(toast.Due(t0 + kToastLinger));
  // Progress again (a new file on the same toast) keeps it open.
  toast.Set("y — 5%", 5);
  EXPECT_FALSE(toast.Due(t0 + std::chrono::hours(1)));
  std::function<void()> cancel;
  EXPECT_TRUE(toast.Click(cancel));
  EXPECT_FALSE(cancelled);
}

}  // namespace
}  // namespace quillmoor::ui
