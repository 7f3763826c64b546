// The session banner under Wine: place, size, text, buttons with real clicks,
// one banner at a time.

#include <gtest/gtest.h>

#include "ui/prompts/banner.h"
#include "ui/prompts/prompt_text.h"
#include "win/testing/ui_test.h"
#include "win/theme_colors.h"
#include "win/window.h"

namespace quillmoor::ui {
namespace {

using namespace std::chrono_literals;
namespace wt = win::testing;

class BannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wt::HaveDisplay()) GTEST_SKIP() << "no display";
  }
  void TearDown() override { closeBanner(); }

  HWND Show(std::string_view who) {
    return showBanner(who, "conexão direta", [this] { ++ends_; }, [this] { ++chats_; });
  }
  int ends_ = 0, chats_ = 0;
};

// Pixels of `p` in the rectangle that differ from `background`.
int Ink(const wt::Picture& p, RECT r, win::Color background) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) n += p.At(x, y) != background;
  }
  return n;
}

TEST_F(BannerTest, PlaceTextsAndPicture) {
  HWND banner = Show("123 456 789 (Oficina)");
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner, wt::WaitForWindow("QuillmoorBanner", BannerTitle(), 3s));
  RECT r;
  GetWindowRect(banner, &r);
  const RECT want{(GetSystemMetrics(SM_CXSCREEN) - 620) / 2, 0,
                  (GetSystemMetrics(SM_CXSCREEN) - 620) / 2 + 620, 40};
  EXPECT_TRUE(EqualRect(&r, &want)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  const LONG_PTR ex = GetWindowLongPtrW(banner, GWL_EXSTYLE);
  EXPECT_TRUE(ex & WS_EX_TOPMOST);
  EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
  struct Want {
    int id;
    const char* text;
    int x, w;
  } wants[] = {{kBannerChatId, "Chat", 620 - 184, 72}, {kBannerEndId, "Encerrar", 620 - 104, 96}};
  for (const Want& w : wants) {
    const wt::ControlInfo c = wt::Describe(wt::ControlById(banner, w.id));
    EXPECT_EQ(c.text, w.text);
    const RECT at{r.left + w.x, 6, r.left + w.x + w.w, 34};
    EXPECT_TRUE(EqualRect(&c.rect, &at)) << w.text;
  }
  wt::Pump(300ms);
  const wt::Picture p = wt::Capture(banner);
  ASSERT_TRUE(wt::SavePicture(p, QM_UI_PICTURES, "banner"));
  EXPECT_EQ(p.At(4, 4), win::kAccent);
  EXPECT_EQ(p.At(420, 20), win::kAccent);  // past the text, before the buttons
  // White text from x = 14, nothing left of it.
  EXPECT_GT(Ink(p, RECT{14, 8, 300, 32}, win::kAccent), 100);
  EXPECT_EQ(Ink(p, RECT{0, 0, 13, 40}, win::kAccent), 0);
}

TEST_F(BannerTest, ButtonsCallTheirCallbacks) {
  HWND banner = Show("123 456 789");
  ASSERT_NE(banner, nullptr);
  ASSERT_TRUE(wt::ClickWithMouse(wt::ControlById(banner, kBannerChatId)));
  EXPECT_TRUE(wt::PumpUntil([&] { return chats_ == 1; }, 3s));
  ASSERT_TRUE(wt::ClickWithMouse(wt::ControlById(banner, kBannerEndId)));
  EXPECT_TRUE(wt::PumpUntil([&] { return ends_ == 1; }, 3s));
  EXPECT_EQ(chats_, 1);
}

TEST_F(BannerTest, OneAtATimeAndCloseFromItsOwnButton) {
  HWND first = Show("111 111 111");
  HWND second = Show("222 222 222");
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(bannerWindow(), second);
  // "Encerrar" whose callback takes the banner down, as ending the session does.
  showBanner("333 333 333", "relay", [] { closeBanner(); }, nullptr);
  HWND third = bannerWindow();
  ASSERT_NE(third, nullptr);
  ASSERT_TRUE(wt::ClickWithMouse(wt::ControlById(third, kBannerEndId)));
  EXPECT_TRUE(wt::PumpUntil([&] { return !IsWindow(third); }, 3s));
  EXPECT_EQ(bannerWindow(), nullptr);
  EXPECT_EQ(win::FindWindow("QuillmoorBanner"), nullptr);
}

}  // namespace
}  // namespace quillmoor::ui
