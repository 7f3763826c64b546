// The low-level keyboard hook: keys a user types reach KeyHook; injected keys
// never do. X keys come from xdotool (XTEST), which Wine sees as typed keys.

#include <gtest/gtest.h>

#include <vector>

#include "win/testing/ui_test.h"
#include "win/window.h"

namespace quillmoor::win {
namespace {

using namespace std::chrono_literals;

struct Seen {
  DWORD vk;
  bool down;
  DWORD flags;
};

class KeyHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HaveDisplay()) GTEST_SKIP() << "no X display";
    const std::string cls = testing::UniqueName("QuillmoorKeys");
    RegisterClass(cls, nullptr, nullptr);
    window_ = CreateWindow(0, cls, "teclas", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr,
                           nullptr, [this](HWND, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
                             if (msg == WM_KEYDOWN) window_keys_.push_back(static_cast<DWORD>(wp));
                             return std::nullopt;
                           });
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(testing::Focus(window_));
    testing::Pump(100ms);
    ASSERT_TRUE(InstallKeyHook([this](const KBDLLHOOKSTRUCT& k, bool down) {
      hooked_.push_back({k.vkCode, down, k.flags});
      return swallow_;
    }));
  }
  void TearDown() override {
    RemoveKeyHook();
    if (window_) DestroyWindow(window_);
  }
  HWND window_ = nullptr;
  std::vector<Seen> hooked_;
  std::vector<DWORD> window_keys_;
  bool swallow_ = false;
};

TEST_F(KeyHookTest, InjectedKeysNeverReachKeyHook) {
  ASSERT_TRUE(testing::PressKey('A'));
  ASSERT_TRUE(testing::PressKey(VK_F5, std::vector<WORD>{VK_CONTROL}));
  testing::PumpUntil([&] { return window_keys_.size() >= 2; }, 3s);
  testing::Pump(200ms);
  EXPECT_TRUE(hooked_.empty()) << hooked_.size() << " injected events reached KeyHook";
  // The keys did go through the system: the window got them.
  EXPECT_NE(std::find(window_keys_.begin(), window_keys_.end(), DWORD('A')), window_keys_.end());
}

TEST_F(KeyHookTest, TypedKeysReachKeyHookAndCanBeSwallowed) {
  for (bool swallow : {false, true}) {
    swallow_ = swallow;
    hooked_.clear();
    window_keys_.clear();
    if (!testing::HaveXKeys()) GTEST_SKIP() << "no one to type X keys (run through with_x_keys.sh)";
    ASSERT_TRUE(testing::PressXKey("b"));
    testing::PumpUntil([&] { return hooked_.size() >= 2; }, 3s);
    testing::Pump(200ms);
    ASSERT_EQ(hooked_.size(), 2u) << "swallow " << swallow;
    EXPECT_EQ(hooked_[0].vk, DWORD('B'));
    EXPECT_TRUE(hooked_[0].down);
    EXPECT_FALSE(hooked_[1].down);
    EXPECT_EQ(hooked_[0].flags & LLKHF_INJECTED, 0u);
    const bool window_saw = !window_keys_.empty();
    EXPECT_EQ(window_saw, !swallow) << "swallow " << swallow;
  }
}

TEST_F(KeyHookTest, RemovedHookIsNotCalled) {
  RemoveKeyHook();
  if (!testing::HaveXKeys()) GTEST_SKIP() << "no one to type X keys (run through with_x_keys.sh)";
  ASSERT_TRUE(testing::PressXKey("c"));
  testing::PumpUntil([&] { return !window_keys_.empty(); }, 3s);
  EXPECT_TRUE(hooked_.empty());
  EXPECT_FALSE(window_keys_.empty());
}

}  // namespace
}  // namespace quillmoor::win
