// The consent dialog under Wine: answered with real mouse clicks, refused by
// closing or by its own countdown, and an answer after the caller gave up.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "ui/prompts/consent.h"
#include "win/testing/ui_test.h"
#include "win/theme_colors.h"
#include "win/window.h"

namespace quillmoor::ui {
namespace {

using namespace std::chrono_literals;
namespace wt = win::testing;

constexpr char kPeer[] = "123456789";

// The test thread plays the UI thread: it owns the invoke window; askAccess
// runs on a task of its own, as the application calls it.
class ConsentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wt::HaveDisplay()) GTEST_SKIP() << "no display";
    const std::string cls = wt::UniqueName("QuillmoorInvokeForAsk");
    win::RegisterClass(cls, nullptr, nullptr);
    invoke_window_ = win::CreateWindow(
        0, cls, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
        [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
          if (win::HandleInvoke(m)) return 0;
          return std::nullopt;
        });
    ASSERT_NE(invoke_window_, nullptr);
    win::SetInvokeWindow(invoke_window_);
  }
  void TearDown() override {
    if (asker_.joinable()) {
      wt::PumpUntil([&] { return answer_ != kPending; }, 40s);
      asker_.join();
    }
    if (HWND left = win::FindWindow("QuillmoorAsk")) DestroyWindow(left);
    wt::Pump(50ms);
    win::SetInvokeWindow(nullptr);
    if (invoke_window_) DestroyWindow(invoke_window_);
  }

  // Starts askAccess on its own task and waits for the dialog to show.
  HWND Ask(const AskOptions& options) {
    asker_ = std::jthread([this, options] {
      answer_ = askAccess(kPeer, "Oficina do Zé", "relay", options) ? 1 : 0;
    });
    return wt::WaitForWindow("QuillmoorAsk", AskTitle(), 5s);
  }
  bool Answered(std::chrono::milliseconds limit) {
    return wt::PumpUntil([&] { return answer_ != kPending; }, limit);
  }
  static std::string Countdown(HWND dialog) {
    return win::GetText(wt::ControlById(dialog, kCountdownId));
  }

  static constexpr int kPending = -1;
  HWND invoke_window_ = nullptr;
  std::atomic<int> answer_{kPending};
  std::jthread asker_;
};

TEST_F(ConsentTest, LayoutTextsAndPicture) {
  HWND dialog = Ask({});
  ASSERT_NE(dialog, nullptr);
  RECT frame;
  GetWindowRect(dialog, &frame);
  EXPECT_EQ(frame.right - frame.left, 440);
  EXPECT_EQ(frame.bottom - frame.top, 220);
  EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - 440) / 2);
  EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST);

  EXPECT_EQ(win::GetText(wt::ControlById(dialog, kQuestionId)),
            "Oficina do Zé (ID 123 456 789) quer acessar este computador.\n\n"
            "Permita apenas se você pediu este atendimento.");
  EXPECT_EQ(Countdown(dialog), "Recusa automática em 30 s");
  RECT client;
  GetClientRect(dialog, &client);
  POINT origin{0, 0};
  ClientToScreen(dialog, &origin);
  struct Want {
    int id;
    const char* text;
    int x, y, w, h;
  } wants[] = {
      {kAllowId, "Permitir", client.right - 148, client.bottom - 52, 128, 34},
      {kRefuseId, "Recusar", client.right - 280, client.bottom - 52, 124, 34},
      {kQuestionId, nullptr, 20, 18, client.right - 40, 80},
      {kCountdownId, nullptr, 20, 104, client.right - 40, 20},
  };
  for (const Want& w : wants) {
    const wt::ControlInfo c = wt::Describe(wt::ControlById(dialog, w.id));
    if (w.text) {
      EXPECT_EQ(c.text, w.text);
    }
    EXPECT_EQ(c.rect.left - origin.x, w.x) << w.id;
    EXPECT_EQ(c.rect.top - origin.y, w.y) << w.id;
    EXPECT_EQ(c.rect.right - c.rect.left, w.w) << w.id;
    EXPECT_EQ(c.rect.bottom - c.rect.top, w.h) << w.id;
  }
  wt::Pump(300ms);
  const wt::Picture p = wt::Capture(dialog);
  ASSERT_TRUE(wt::SavePicture(p, QM_UI_PICTURES, "consent"));
  // White client, the "Permitir" body in the accent colour.
  const int cx = origin.x - frame.left, cy = origin.y - frame.top;
  EXPECT_EQ(p.At(cx + 5, cy + client.bottom - 60), win::kSurface);
  EXPECT_EQ(p.At(cx + client.right - 148 + 10, cy + client.bottom - 35), win::kAccent);
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  ASSERT_TRUE(Answered(5s));
  EXPECT_EQ(answer_, 0);  // closing refuses
}

TEST_F(ConsentTest, RealClicksAnswer) {
  struct Case {
    int id;
    int want;
  } cases[] = {{kAllowId, 1}, {kRefuseId, 0}};
  for (const Case& c : cases) {
    answer_ = kPending;
    HWND dialog = Ask({});
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(wt::ClickWithMouse(wt::ControlById(dialog, c.id)));
    ASSERT_TRUE(Answered(5s)) << c.id;
    EXPECT_EQ(answer_, c.want) << c.id;
    EXPECT_FALSE(IsWindow(dialog));
    asker_.join();
  }
}

// Dispatches messages as the program's loop does for a dialog window (Enter,
// Escape) until the answer came or `limit` passed.
bool PumpAsDialog(HWND dialog, const std::atomic<int>& answer, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (answer == -1 && std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (IsWindow(dialog) && IsDialogMessageW(dialog, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
  return answer != -1;
}

TEST_F(ConsentTest, EnterAllowsEscapeRefuses) {
  struct Case {
    WORD key;
    int want;
  } cases[] = {{VK_RETURN, 1}, {VK_ESCAPE, 0}};
  for (const Case& c : cases) {
    answer_ = kPending;
    HWND dialog = Ask({});
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(wt::Focus(dialog));
    wt::Pump(200ms);
    ASSERT_TRUE(wt::PressKey(c.key));
    ASSERT_TRUE(PumpAsDialog(dialog, answer_, 5s)) << c.key;
    EXPECT_EQ(answer_, c.want) << c.key;
    asker_.join();
  }
}

TEST_F(ConsentTest, CountsDownAndRefusesByItself) {
  HWND dialog = Ask({.dialog = 3s});
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Countdown(dialog), "Recusa automática em 3 s");
  EXPECT_TRUE(wt::PumpUntil([&] { return Countdown(dialog) == "Recusa automática em 2 s"; }, 2s));
  const wt::Picture p = wt::Capture(dialog);
  ASSERT_TRUE(wt::SavePicture(p, QM_UI_PICTURES, "consent_countdown"));
  EXPECT_FALSE(Answered(500ms));  // still open
  ASSERT_TRUE(Answered(5s));
  EXPECT_EQ(answer_, 0);
  EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(ConsentTest, AnswerAfterTheWaitEndedIsDropped) {
  HWND dialog = Ask({.wait = 500ms});
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(Answered(5s));
  EXPECT_EQ(answer_, 0);  // the waiter gave up
  asker_.join();
  ASSERT_TRUE(IsWindow(dialog));
  ASSERT_TRUE(wt::ClickWithMouse(wt::ControlById(dialog, kAllowId)));
  EXPECT_TRUE(wt::PumpUntil([&] { return !IsWindow(dialog); }, 5s));
  EXPECT_EQ(answer_, 0);
}

}  // namespace
}  // namespace quillmoor::ui
