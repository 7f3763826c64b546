#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win_dropfiles.h"
#include "win/draw.h"
#include "win/menu.h"
#include "win/open_files.h"
#include "win/tray.h"
#include "win/window.h"

namespace quillmoor::win {
namespace {

using namespace std::chrono_literals;

// A plain top-level window of this thread, destroyed at the end of the test.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterClass("QuillmoorDrawTest", AppIcon(), nullptr);
    window_ = CreateWindow(0, "QuillmoorDrawTest", "draw test", WS_OVERLAPPEDWINDOW, 40, 40,
                           300, 200, nullptr, nullptr, {});
    ASSERT_NE(window_, nullptr);
    Show(window_, SW_SHOW);
  }
  void TearDown() override { DestroyWindow(window_); }

  HWND window_ = nullptr;
};

// Waits (bounded) for the popup menu of this process to open, then posts `keys`
// to it, as the keyboard would deliver them.
std::jthread PressInMenu(std::vector<WPARAM> keys) {
  return std::jthread([keys] {
    HWND menu = nullptr;
    for (int i = 0; i < 250 && !(menu = FindWindowW(L"#32768", nullptr)); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    if (!menu) return;
    for (WPARAM key : keys) {
      PostMessageW(menu, WM_KEYDOWN, key, 0);
      PostMessageW(menu, WM_KEYUP, key, 0xC0000000);
      std::this_thread::sleep_for(50ms);
    }
  });
}

TEST_F(ShellTest, PopupMenuReturnsChoiceOrZeroOnEscape) {
  const std::vector<MenuItem> items = {
      {.ID = 7, .Text = "Abrir & mostrar"},
      {.Separator = true},
      {.ID = 9, .Text = "Sair", .Checked = true},
  };
  {
    std::jthread keys = PressInMenu({VK_ESCAPE});
    EXPECT_EQ(PopupMenu(window_, 100, 100, items), 0);
  }
  {
    // The second Down skips the separator.
    std::jthread keys = PressInMenu({VK_DOWN, VK_DOWN, VK_RETURN});
    EXPECT_EQ(PopupMenu(window_, 100, 100, items), 9);
  }
}

TEST_F(ShellTest, TrayIconAddUpdateRemove) {
  std::unique_ptr<Tray> tray =
      Tray::NewTray(window_, WM_APP + 5, SmallAppIcon(), std::string(200, 'x'));
  ASSERT_NE(tray, nullptr);
  EXPECT_TRUE(tray->Update(nullptr, "Quillmoor - pronto"));
  EXPECT_TRUE(tray->Update(AppIcon(), "Quillmoor"));
  tray->Remove();
  EXPECT_FALSE(tray->Update(nullptr, "removido"));
  tray->Remove();  // a second removal does nothing
}

TEST(DroppedFilesTest, ReadsEveryPathOfTheDrop) {
  const std::vector<std::string> paths = {"C:\\dados\\a.txt", "D:\\ação\\relatório final.pdf"};
  auto block = platform::DropFilesBlock(paths);
  ASSERT_TRUE(block);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, block->size());
  ASSERT_NE(memory, nullptr);
  std::memcpy(GlobalLock(memory), block->data(), block->size());
  GlobalUnlock(memory);
  EXPECT_EQ(DroppedFiles(static_cast<HDROP>(memory)), paths);  // releases the memory
}

}  // namespace
}  // namespace quillmoor::win
