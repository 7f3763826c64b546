// Toasts under Wine: stacking from the bottom right of the work area, progress
// and finish, closing after their time, the close box clicked with the mouse.

#include <gtest/gtest.h>

#include "ui/prompts/toast.h"
#include "win/testing/ui_test.h"
#include "win/theme_colors.h"
#include "win/window.h"

namespace quillmoor::ui {
namespace {

using namespace std::chrono_literals;
namespace wt = win::testing;

// Skips without a display. The work area is read once so that each test can compare window places
// with StackToasts.
class ToastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wt::HaveDisplay()) GTEST_SKIP() << "no display";
    RECT w{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &w, 0);
    work_ = {w.left, w.top, w.right, w.bottom};
  }
  void TearDown() override {
    while (!toastList().empty()) toastList().front()->close();
  }
  // Screen coordinates of the window, directly comparable with StackToasts output.
  static Box Place(const Toast& t) {
    RECT r;
    GetWindowRect(t.hwnd(), &r);
    return {r.left, r.top, r.right, r.bottom};
  }
  Box work_;
};

// The part of the screen inside `area`.
wt::Picture ScreenPart(const Box& area) {
  const wt::Picture screen = wt::Capture(GetDesktopWindow());
  wt::Picture part{.width = area.width(), .height = area.height()};
  for (int y = area.top; y < area.bottom; ++y) {
    // Rows are width × 4 bytes of BGRX: for y 10, width 1280 and left 888, the row starts at byte
    // (12800 + 888) × 4 = 54752. The area must lie inside the screen.
    const auto row = screen.bgrx.begin() + (static_cast<size_t>(y) * screen.width + area.left) * 4;
    part.bgrx.insert(part.bgrx.end(), row, row + static_cast<size_t>(area.width()) * 4);
  }
  return part;
}

TEST_F(ToastTest, TwoToastsStackFromTheBottomRightAndRestack) {
  auto first = newToast("Recebendo arquivos do técnico", nullptr);
  first->set("relatorio-final-do-trimestre.pdf — 42% (4.2 MB de 10.0 MB)", 42);
  auto second = newToast("Quillmoor", nullptr);
  second->finish("Arquivo enviado.");
  ASSERT_EQ(toastList().size(), 2u);
  const std::vector<Box> want = StackToasts(work_, 2);
  EXPECT_EQ(Place(*first), want[0]);
  EXPECT_EQ(Place(*second), want[1]);
  // The margin of 12 and the gap of 8 are kToastMargin and kToastGap.
  EXPECT_EQ(want[1].right, work_.right - 12);
  EXPECT_EQ(want[1].bottom, work_.bottom - 12);
  EXPECT_EQ(want[0].bottom, want[1].top - 8);
  const LONG_PTR ex = GetWindowLongPtrW(first->hwnd(), GWL_EXSTYLE);
  EXPECT_TRUE(ex & WS_EX_NOACTIVATE);
  EXPECT_TRUE(ex & WS_EX_TOPMOST);
  EXPECT_NE(GetForegroundWindow(), first->hwnd());

  // Pumping lets both windows paint before they are captured.
  wt::Pump(300ms);
  const wt::Picture a = wt::Capture(first->hwnd()), b = wt::Capture(second->hwnd());
  // The corner of the work area with both toasts, as the user sees it.
  const Box corner{want[0].left - 20, want[0].top - 20, work_.right, work_.bottom};
  ASSERT_TRUE(wt::SavePicture(ScreenPart(corner), QM_UI_PICTURES, "toasts"));
  // Column 0 is the 1-pixel border, and column 66 lies between the brand mark and the text.
  EXPECT_EQ(a.At(0, 50), win::kBorder);
  EXPECT_EQ(a.At(66, 50), win::kSurface);
  const Box track = ProgressTrack(kToastWidth, kToastHeight);
  // 42% of the 292-pixel track fills 122 pixels, up to x 194, so x 92 is filled and x 344 is not.
  EXPECT_EQ(a.At(track.left + 20, track.top + 3), win::kAccent);  // 42 % filled
  EXPECT_EQ(a.At(track.right - 20, track.top + 3), win::kIdBox);
  EXPECT_EQ(b.At(track.left + 20, track.top + 3), win::kSurface);  // finished: no bar

  // Closing the older one moves nothing; closing the newest moves the older down.
  second->close();
  EXPECT_FALSE(second->listed());
  // With second gone, the remaining toast is restacked into the newest slot.
  EXPECT_EQ(Place(*first), want[1]);
  second->set("ignored", 10);  // unlisted: nothing happens
  EXPECT_EQ(second->state().text(), "Arquivo enviado.");
}

TEST_F(ToastTest, FinishedToastClosesAfterItsTime) {
  auto toast = newToast("Recebendo arquivos do técnico", nullptr);
  toast->set("a.txt — 10% (1 KB de 10 KB)", 10);
  HWND hwnd = toast->hwnd();
  // Two timer ticks pass while the toast is in progress, and only Finish sets a closing time.
  wt::Pump(1s);
  EXPECT_TRUE(IsWindow(hwnd));  // in progress: stays
  toast->finish("a.txt recebido.");
  wt::Pump(4s);
  EXPECT_TRUE(IsWindow(hwnd));
  // The 500 ms timer closes it between 5 and about 5.5 s after finish, inside this 4 s + 3 s
  // window.
  EXPECT_TRUE(wt::PumpUntil([&] { return !IsWindow(hwnd); }, 3s));
  EXPECT_FALSE(toast->listed());
}

TEST_F(ToastTest, CloseBoxCallsCancelOnceThenCloses) {
  int cancels = 0;
  auto toast = newToast("Enviando arquivos", [&] { ++cancels; });
  toast->set("b.bin — 5%", 5);
  HWND hwnd = toast->hwnd();
  const Box box = CloseBox(kToastWidth);
  // The box for width 380 is 344–374 by 6–36, so its centre is 359,21.
  const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  ASSERT_TRUE(wt::ClickAt(hwnd, 10, 10));  // outside the box: nothing
  wt::Pump(300ms);
  ASSERT_TRUE(wt::ClickAt(hwnd, cx, cy));
  EXPECT_TRUE(wt::PumpUntil([&] { return cancels == 1; }, 3s));
  EXPECT_TRUE(IsWindow(hwnd));  // stays until its operation finishes it
  EXPECT_NE(GetForegroundWindow(), hwnd);
  // The callback was already handed out once, so this click finds none and closes the toast.
  ASSERT_TRUE(wt::ClickAt(hwnd, cx, cy));
  EXPECT_TRUE(wt::PumpUntil([&] { return !IsWindow(hwnd); }, 3s));
  EXPECT_EQ(cancels, 1);
}

TEST_F(ToastTest, NotifyIsAFinishedToast) {
  notify("Quillmoor", "ID e senha copiados");
  ASSERT_EQ(toastList().size(), 1u);
  const Toast& t = *toastList().front();
  EXPECT_EQ(t.state().title(), "Quillmoor");
  EXPECT_EQ(t.state().text(), "ID e senha copiados");
  EXPECT_EQ(t.state().percent(), -1);
  // finish stamped the closing time using an earlier Now, so a later Now is not yet due, but a
  // later Now plus kToastLinger is.
  EXPECT_FALSE(t.state().Due(base::Now()));
  EXPECT_TRUE(t.state().Due(base::Now() + kToastLinger));
}

}  // namespace
}  // namespace quillmoor::ui
