// The viewer window in this process over a real session on loopback: the host end
// serves the still synthetic screen and records the input it is given. The test
// thread plays the UI thread. Pictures go to build/test-logs/ui.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string>

#include "base/background_closer.h"
#include "base/win/wide.h"
#include "platform/synthetic/synthetic.h"
#include "secure/conn.h"
#include "session/testing/session_pair.h"
#include "ui/tools/chat.h"
#include "ui/viewer/viewer_view.h"
#include "ui/viewer/viewer_window.h"
#include "win/testing/ui_test.h"
#include "win/theme.h"
#include "win/theme_colors.h"
#include "win/window.h"

namespace quillmoor::ui {
namespace {

namespace wt = win::testing;
using wt::ClientPixel;
using namespace std::chrono_literals;
using platform::synthetic::InputEvent;
using platform::synthetic::RecordingInput;

constexpr char kPeer[] = "123456789";

class ViewerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wt::HaveDisplay()) GTEST_SKIP() << "no display";
    const std::string cls = wt::UniqueName("QuillmoorInvokeForViewer");
    win::RegisterClass(cls, nullptr, nullptr);
    invoke_window_ = win::CreateWindow(
        0, cls, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
        [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
          if (win::HandleInvoke(m)) return 0;
          return std::nullopt;
        });
    ASSERT_NE(invoke_window_, nullptr);
    win::SetInvokeWindow(invoke_window_);
    win::initTheme(invoke_window_);
    auto pair = session::testing::SecureLoopback();
    ASSERT_TRUE(pair) << pair.error().Text();
    host_conn_ = std::move(pair->host);
    auto* conn = dynamic_cast<secure::Conn*>(pair->viewer.get());
    ASSERT_NE(conn, nullptr);
    pair->viewer.release();
    session_.Conn.reset(conn);
    session_.Path = "Relay";
    session_.Peer = kPeer;
    platform::synthetic::SyntheticOptions still;
    still.scene = {.animate = false, .caret = false};
    platform_ = platform::synthetic::NewSyntheticHost(still);
  }
  void TearDown() override {
    for (HWND w : viewerWindows()) DestroyWindow(w);
    runner_.reset();
    closer_.Finish(base::seconds(5));
    wt::Pump(50ms);
    win::SetInvokeWindow(nullptr);
    if (invoke_window_) DestroyWindow(invoke_window_);
  }

  HWND Open() {
    openViewerAt({.closer = &closer_}, std::move(session_), "abcd2345", nullptr);
    return wt::WaitForWindow("QuillmoorViewer", "", 5s);
  }
  void ServeHost() {
    session::HostOptions o;
    o.Platform = platform_;
    o.OnReady = [this](std::shared_ptr<session::Host> h) {
      std::lock_guard lock(mu_);
      host_ = std::move(h);
    };
    o.OnChat = [this](const std::string& text) {
      std::lock_guard lock(mu_);
      host_chats_.push_back(text);
    };
    runner_ = std::make_unique<session::testing::HostRunner>(std::move(host_conn_), std::move(o));
  }
  std::vector<InputEvent> Input() const {
    return std::dynamic_pointer_cast<RecordingInput>(platform_.Input)->Events();
  }

  HWND invoke_window_ = nullptr;
  base::BackgroundCloser closer_;
  client::Session session_;
  std::unique_ptr<base::Stream> host_conn_;
  platform::Host platform_;
  std::unique_ptr<session::testing::HostRunner> runner_;
  std::mutex mu_;
  std::shared_ptr<session::Host> host_;
  std::vector<std::string> host_chats_;
};

// Every row of a list box.
std::string ListText(HWND list) {
  std::string text;
  const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    std::wstring row(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)), L'\0');
    SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(row.data()));
    text += base::win::Narrow(row) + "\n";
  }
  return text;
}

TEST_F(ViewerWindowTest, WaitsForTheImageThenMapsClicksAcrossIt) {
  HWND w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(win::GetText(w), "Quillmoor — 123 456 789");
  RECT client;
  GetClientRect(w, &client);
  // No frame yet: the view is the dark backdrop with the waiting text.
  wt::Pump(300ms);
  EXPECT_EQ(ClientPixel(w, 5, client.bottom - 5), win::kDarkBackdrop);
  EXPECT_EQ(ClientPixel(w, client.right - 3, kTabStripH + 3), win::kLightPanel);
  ASSERT_TRUE(wt::SavePicture(wt::Capture(w), QM_UI_PICTURES, "viewer_waiting"));

  ServeHost();
  const ViewRect view = viewRect(client.right, client.bottom, 1920, 1080);
  ASSERT_TRUE(view.ready);
  // The synthetic screen's top-left corner is its gradient background, not the
  // backdrop; the bands above and below the fitted image stay dark.
  ASSERT_TRUE(wt::PumpUntil([&] {
    return ClientPixel(w, view.image.left + 2, view.image.top + 2) != win::kDarkBackdrop;
  }, 15s));
  if (view.image.top > kViewTop) {
    EXPECT_EQ(ClientPixel(w, client.right / 2, kViewTop + 1), win::kDarkBackdrop);
  }
  ASSERT_TRUE(wt::SavePicture(wt::CaptureSettled(w), QM_UI_PICTURES, "viewer_synthetic"));

  // Clicks on the left-most and right-most columns reach the host as 0 and 65535;
  // a click on the band above the image sends only its release, clamped.
  ASSERT_TRUE(wt::ClickAt(w, view.image.left, view.image.top + 10));
  ASSERT_TRUE(wt::ClickAt(w, view.image.right - 1, view.image.bottom - 1));
  ASSERT_TRUE(wt::ClickAt(w, client.right / 2, kViewTop + 1));
  std::vector<InputEvent> buttons;
  wt::PumpUntil([&] {
    buttons.clear();
    for (const InputEvent& e : Input()) {
      if (e.kind == InputEvent::Kind::kButton) buttons.push_back(e);
    }
    return buttons.size() >= 5;
  }, 10s);
  wt::Pump(300ms);
  buttons.clear();
  for (const InputEvent& e : Input()) {
    if (e.kind == InputEvent::Kind::kButton) buttons.push_back(e);
  }
  ASSERT_EQ(buttons.size(), 5u);
  EXPECT_EQ(buttons[0].x, 0);
  EXPECT_FALSE(buttons[0].released);
  EXPECT_EQ(buttons[0].button, 1);
  EXPECT_TRUE(buttons[1].released);
  EXPECT_EQ(buttons[2].x, 65535);
  EXPECT_EQ(buttons[2].y, 65535);
  EXPECT_TRUE(buttons[3].released);
  EXPECT_TRUE(buttons[4].released);
  EXPECT_EQ(buttons[4].y, 0);
}

// Keys typed while the viewer is in front go only to the remote, Alt+Tab
// included; the viewer stays in front.
TEST_F(ViewerWindowTest, TypedKeysGoToTheRemoteOnly) {
  if (!wt::HaveXKeys()) GTEST_SKIP() << "no one to type X keys (run through with_x_keys.sh)";
  HWND w = Open();
  ASSERT_NE(w, nullptr);
  ServeHost();
  RECT client;
  GetClientRect(w, &client);
  ASSERT_TRUE(wt::ClickAt(w, client.right / 2, client.bottom / 2));  // X focus follows the pointer
  ASSERT_TRUE(wt::PumpUntil([&] { return GetForegroundWindow() == w; }, 5s));
  ASSERT_TRUE(wt::PressXKey("b"));
  ASSERT_TRUE(wt::PressXKey("alt+Tab"));
  std::vector<InputEvent> keys;
  const auto collect = [&] {
    keys.clear();
    for (const InputEvent& e : Input()) {
      if (e.kind == InputEvent::Kind::kKey) keys.push_back(e);
    }
    return keys.size() >= 6;
  };
  wt::PumpUntil(collect, 10s);
  wt::Pump(300ms);
  collect();
  // b down and up, Alt down, Tab down, then both up (xdotool lets them go in the
  // order it pressed them).
  const struct {
    uint16_t code;
    bool released;
  } want[] = {{0x30, false}, {0x30, true}, {0x38, false}, {0x0F, false}};
  ASSERT_EQ(keys.size(), 6u);
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(keys[i].code, want[i].code) << i;
    EXPECT_EQ(keys[i].released, want[i].released) << i;
  }
  EXPECT_TRUE(keys[4].released && keys[5].released);
  EXPECT_EQ(keys[4].code + keys[5].code, 0x38 + 0x0F);
  for (const InputEvent& k : keys) EXPECT_FALSE(k.extended);
  EXPECT_EQ(GetForegroundWindow(), w);  // Alt+Tab did not switch windows here
}

// The monitor menu lists the remote's screens; choosing the second one (with
// the keyboard, from another thread: the menu's loop runs on this one) brings
// its picture, 1280 × 1024, fitted into the view.
TEST_F(ViewerWindowTest, MonitorMenuSwitchesToTheSecondScreen) {
  HWND w = Open();
  ASSERT_NE(w, nullptr);
  ServeHost();
  RECT client;
  GetClientRect(w, &client);
  const ViewRect wide = viewRect(client.right, client.bottom, 1920, 1080);
  const ViewRect square = viewRect(client.right, client.bottom, 1280, 1024);
  ASSERT_TRUE(wt::PumpUntil([&] {
    return ClientPixel(w, wide.image.left + 2, wide.image.top + 2) != win::kDarkBackdrop;
  }, 15s));
  // A point of the second screen's picture that is backdrop beside the first's.
  const int x = square.image.left + 2, y = (square.image.top + wide.image.top) / 2;
  ASSERT_LT(y, wide.image.top);
  EXPECT_EQ(ClientPixel(w, x, y), win::kDarkBackdrop);

  std::atomic<bool> chosen{false};
  std::jthread choose([&chosen] {
    HWND menu = wt::WaitForWindow("#32768", "", 10s);
    if (!menu) return;
    EXPECT_TRUE(wt::SavePicture(wt::CaptureSettled(menu, 2s), QM_UI_PICTURES, "viewer_monitor_menu"));
    for (WORD vk : {VK_DOWN, VK_DOWN, VK_RETURN}) {
      wt::PressKey(vk);
      std::this_thread::sleep_for(100ms);
    }
    chosen = true;
  });
  ASSERT_TRUE(wt::ClickWithMouse(wt::ControlById(w, kCmdMonitor)));
  ASSERT_TRUE(wt::PumpUntil([&] { return chosen.load(); }, 20s)) << "no monitor menu";
  choose.join();
  EXPECT_TRUE(wt::PumpUntil([&] { return ClientPixel(w, x, y) != win::kDarkBackdrop; }, 15s))
      << "the second screen's picture never filled the view";
  ASSERT_TRUE(wt::SavePicture(wt::CaptureSettled(w), QM_UI_PICTURES, "viewer_second_screen"));
}

// A line from the host's user opens the chat window under "Cliente"; a line the
// technician types there reaches the host.
TEST_F(ViewerWindowTest, ChatLinesGoBothWays) {
  HWND w = Open();
  ASSERT_NE(w, nullptr);
  ServeHost();
  // Once the picture is shown the control stream runs on both ends.
  RECT client;
  GetClientRect(w, &client);
  const ViewRect view = viewRect(client.right, client.bottom, 1920, 1080);
  ASSERT_TRUE(wt::PumpUntil([&] {
    return ClientPixel(w, view.image.left + 2, view.image.top + 2) != win::kDarkBackdrop;
  }, 15s));
  {
    std::lock_guard lock(mu_);
    host_->SendChat("Bom dia");
  }
  HWND chat = wt::WaitForWindow("QuillmoorChat", "Chat — 123 456 789", 10s);
  ASSERT_NE(chat, nullptr) << "no chat window";
  HWND list = nullptr;
  for (const wt::ControlInfo& c : wt::Controls(chat)) {
    if (c.class_name == "ListBox") list = c.hwnd;
  }
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(wt::PumpUntil([&] { return ListText(list).find("Bom dia") != std::string::npos; },
                            5s));
  EXPECT_NE(ListText(list).find("Cliente"), std::string::npos) << ListText(list);
  HWND input = nullptr;
  for (const wt::ControlInfo& c : wt::Controls(chat)) {
    if (c.class_name == "Edit") input = c.hwnd;
  }
  ASSERT_NE(input, nullptr);
  ASSERT_TRUE(wt::ClickWithMouse(input));
  ASSERT_TRUE(wt::TypeText(input, "Obrigado"));
  wt::Pump(300ms);
  // "Enviar" with the mouse (Enter needs the program's dialog keyboard handling).
  ASSERT_TRUE(wt::ClickWithMouse(wt::ControlById(chat, chatWindow::kSendId)));
  EXPECT_TRUE(wt::PumpUntil([&] {
    std::lock_guard lock(mu_);
    return host_chats_ == std::vector<std::string>{"Obrigado"};
  }, 10s));
  ASSERT_TRUE(wt::SavePicture(wt::CaptureSettled(chat), QM_UI_PICTURES, "viewer_chat"));
}

TEST_F(ViewerWindowTest, TheHostEndingTheSessionIsToldAndTheWindowGoes) {
  HWND w = Open();
  ASSERT_NE(w, nullptr);
  ServeHost();
  wt::Pump(500ms);
  // The message box runs its own loop on this (the UI) thread: another thread
  // reads and answers it.
  std::string said;
  std::jthread answer([&said] {
    HWND box = wt::WaitForWindow("#32770", "Quillmoor", 15s);
    if (!box) return;
    for (const wt::ControlInfo& c : wt::Controls(box)) said += c.text + "\n";
    EXPECT_TRUE(wt::SavePicture(wt::CaptureSettled(box), QM_UI_PICTURES, "viewer_ended"));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  runner_->ctx()->Cancel();  // the host ends the session
  EXPECT_TRUE(wt::PumpUntil([&] { return !IsWindow(w); }, 20s));
  answer.join();
  EXPECT_NE(said.find("A sessão com 123 456 789 foi encerrada:\n"), std::string::npos) << said;
  EXPECT_TRUE(viewerWindows().empty());
}

TEST_F(ViewerWindowTest, EncerrarEndsBothSidesWithoutAMessage) {
  HWND w = Open();
  ASSERT_NE(w, nullptr);
  ServeHost();
  ASSERT_TRUE(wt::ClickWithMouse(wt::ControlById(w, kCmdEnd)));
  EXPECT_TRUE(wt::PumpUntil([&] { return !IsWindow(w); }, 10s));
  EXPECT_EQ(wt::WaitForWindow("#32770", "Quillmoor", 1s), nullptr);
  EXPECT_NE(runner_->Wait(base::seconds(10)), "");  // the host's session ended too
}

}  // namespace
}  // namespace quillmoor::ui
