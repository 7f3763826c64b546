#include "platform/win/input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/win/screens.h"
#include "platform/win/test_window.h"

namespace quillmoor::platform::win {
namespace {

using std::chrono::milliseconds;
using testing::SeenMessage;
using testing::TestWindow;

constexpr int kWinX = 300, kWinY = 200, kWinW = 300, kWinH = 200;
constexpr milliseconds kWait(3000);

// The viewer coordinate (0..65535) that lands on pixel `p` of a screen `size` wide.
uint16_t ViewerCoord(int p, int size) {
  return static_cast<uint16_t>((int64_t{p} * 65535 + (size - 2)) / (size - 1));
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::HaveDisplay()) << "no X display: run under Xvfb with DISPLAY set";
    window_ = std::make_unique<TestWindow>(kWinX, kWinY, kWinW, kWinH);
    ASSERT_TRUE(window_->Ok()) << "the test window could not be created";
    screen_ = ListScreens().at(0);
    for (const Screen& s : ListScreens()) {
      if (s.Primary) screen_ = s;
    }
    window_->Activate();
  }
  // Injects a move to client point (cx, cy) of the test window.
  std::pair<uint16_t, uint16_t> At(int cx, int cy) const {
    return {ViewerCoord(kWinX + cx - screen_.X, screen_.W),
            ViewerCoord(kWinY + cy - screen_.Y, screen_.H)};
  }
  static auto Is(UINT msg) {
    return [msg](const SeenMessage& m) { return m.msg == msg; };
  }
  std::unique_ptr<TestWindow> window_;
  Screen screen_;
  WinInput input_;
};

TEST_F(InputTest, MoveReachesTheWindowAtThePoint) {
  const auto [x, y] = At(120, 80);
  input_.MouseMove(screen_, x, y);
  auto m = window_->WaitFor(
      [](const SeenMessage& s) { return s.msg == WM_MOUSEMOVE && s.x >= 110; }, kWait);
  ASSERT_TRUE(m) << "no WM_MOUSEMOVE arrived";
  EXPECT_LE(std::abs(m->x - 120), 1);
  EXPECT_LE(std::abs(m->y - 80), 1);
  POINT p;
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_LE(std::abs(p.x - (kWinX + 120)), 1);
  EXPECT_LE(std::abs(p.y - (kWinY + 80)), 1);
}

TEST_F(InputTest, ButtonsArriveWithTheirPosition) {
  struct Case {
    int button;
    UINT down, up;
    WPARAM xbutton;  // HIWORD of wParam for the extra buttons
  } cases[] = {
      {1, WM_LBUTTONDOWN, WM_LBUTTONUP, 0},
      {2, WM_RBUTTONDOWN, WM_RBUTTONUP, 0},
      {3, WM_MBUTTONDOWN, WM_MBUTTONUP, 0},
      {4, WM_XBUTTONDOWN, WM_XBUTTONUP, XBUTTON1},
      {5, WM_XBUTTONDOWN, WM_XBUTTONUP, XBUTTON2},
  };
  int cx = 40;
  for (const Case& c : cases) {
    window_->Clear();
    const auto [x, y] = At(cx, 60);
    input_.MouseButton(screen_, x, y, c.button, true);
    input_.MouseButton(screen_, x, y, c.button, false);
    auto down = window_->WaitFor(Is(c.down), kWait);
    auto up = window_->WaitFor(Is(c.up), kWait);
    ASSERT_TRUE(down && up) << "button " << c.button;
    EXPECT_LE(std::abs(down->x - cx), 1) << "button " << c.button;
    EXPECT_LE(std::abs(down->y - 60), 1) << "button " << c.button;
    if (c.xbutton) {
      EXPECT_EQ(HIWORD(down->wparam), c.xbutton) << "button " << c.button;
    }
    cx += 30;
  }
}

TEST_F(InputTest, UnknownButtonDoesNothing) {
  const auto [x, y] = At(200, 150);
  input_.MouseMove(screen_, x, y);
  ASSERT_TRUE(window_->WaitFor(Is(WM_MOUSEMOVE), kWait));
  window_->Clear();
  const auto [x2, y2] = At(20, 20);
  input_.MouseButton(screen_, x2, y2, 6, true);
  input_.MouseButton(screen_, x2, y2, 0, true);
  const auto clicked_or_moved_there = [](const SeenMessage& m) {
    return m.msg != WM_MOUSEMOVE || (m.x < 100 && m.y < 100);
  };
  EXPECT_FALSE(window_->WaitFor(clicked_or_moved_there, milliseconds(300)))
      << "buttons other than 1-5 neither click nor move";
  POINT p;
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_GT(p.x, kWinX + 100) << "the pointer stayed where the move put it";
}

TEST_F(InputTest, WheelArrives) {
  const auto [x, y] = At(150, 100);
  input_.MouseMove(screen_, x, y);
  input_.Wheel(-120, false);
  auto m = window_->WaitFor(Is(WM_MOUSEWHEEL), kWait);
  ASSERT_TRUE(m);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(m->wparam), -120);
}

TEST_F(InputTest, KeysByScanCode) {
  // Wine 8 does not translate injected scan codes into virtual keys (wParam is 0
  // there), so the scan code and the extended bit are what is checked.
  struct Case {
    uint16_t scan;
    bool extended;
  } cases[] = {
      {0x1E, false},  // A
      {0x39, false},  // space
      {0x4B, true},   // the left arrow, not the keypad 4
  };
  for (const Case& c : cases) {
    window_->Clear();
    input_.Key(c.scan, c.extended, false);
    input_.Key(c.scan, c.extended, true);
    auto down = window_->WaitFor(Is(WM_KEYDOWN), kWait);
    auto up = window_->WaitFor(Is(WM_KEYUP), kWait);
    ASSERT_TRUE(down && up) << "scan " << c.scan;
    EXPECT_EQ(down->scan, c.scan);
    EXPECT_EQ(down->extended, c.extended) << "scan " << c.scan;
    EXPECT_EQ(up->scan, c.scan);
  }
}

TEST_F(InputTest, DesktopIsComparedAtMostOncePer300ms) {
  std::this_thread::sleep_for(milliseconds(350));
  const uint64_t before = DesktopChecks();
  input_.Key(0x2A, false, false);
  std::this_thread::sleep_for(milliseconds(100));
  input_.Key(0x2A, false, true);
  EXPECT_EQ(DesktopChecks() - before, 1u);
  std::this_thread::sleep_for(milliseconds(350));
  input_.Key(0x2A, false, false);
  input_.Key(0x2A, false, true);
  EXPECT_EQ(DesktopChecks() - before, 2u);
}

TEST(SecureAttentionTest, AbsentGeneratorReportsUnavailable) {
  WinInput plain;
  auto st = plain.SecureAttention();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "Ctrl+Alt+Del não disponível neste Windows");
  int calls = 0;
  WinInput wired([&] {
    ++calls;
    return base::Status{};
  });
  EXPECT_TRUE(wired.SecureAttention());
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace quillmoor::platform::win
