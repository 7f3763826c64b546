// Windows, handlers and the message loop, on real windows (Wine + X display).

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "win/testing/ui_test.h"
#include "win/window.h"

namespace quillmoor::win {
namespace {

using namespace std::chrono_literals;
using testing::HaveDisplay;
using testing::UniqueName;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveDisplay()) GTEST_SKIP() << "no X display";
    class_name_ = UniqueName("QuillmoorTest");
    RegisterClass(class_name_, nullptr, nullptr);
  }
  void TearDown() override {
    for (HWND w : created_) {
      if (IsWindow(w)) DestroyWindow(w);
    }
    SetOnPanic(nullptr);
  }
  HWND Make(Handler handler, DWORD style = WS_OVERLAPPEDWINDOW) {
    HWND w = CreateWindow(0, class_name_, "teste", style, 40, 40, 320, 200, nullptr, nullptr,
                          std::move(handler));
    created_.push_back(w);
    return w;
  }
  std::string class_name_;
  std::vector<HWND> created_;
};

TEST_F(WindowTest, SecondRegistrationKeepsTheFirstIcon) {
  const std::string name = UniqueName("QuillmoorIcon");
  HICON first = LoadIconW(nullptr, IDI_ASTERISK);
  HICON second = LoadIconW(nullptr, IDI_HAND);
  ASSERT_NE(first, second);
  RegisterClass(name, first, nullptr);
  RegisterClass(name, second, nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), Str(name).c_str(), &wc));
  EXPECT_EQ(wc.hIcon, first);
  EXPECT_EQ(wc.hIconSm, first);
  EXPECT_EQ(wc.style, static_cast<UINT>(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS));
  EXPECT_EQ(wc.hCursor, LoadCursorW(nullptr, IDC_ARROW));
}

// Windows sends the creation messages from inside CreateWindowExW, before our
// CreateWindow has the handle to store the handler under.
TEST_F(WindowTest, CreationMessagesReachTheHandlerBeforeCreateReturns) {
  HWND returned = nullptr;
  std::vector<UINT> early;  // seen while CreateWindow had not returned
  HWND seen_as = nullptr;
  HWND w = Make([&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (returned == nullptr) {
      early.push_back(msg);
      seen_as = hwnd;
    }
    return std::nullopt;
  });
  returned = w;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(seen_as, w);
  EXPECT_NE(std::find(early.begin(), early.end(), static_cast<UINT>(WM_NCCREATE)), early.end());
  EXPECT_NE(std::find(early.begin(), early.end(), static_cast<UINT>(WM_CREATE)), early.end());
}

// WM_NCDESTROY comes after WM_DESTROY for the same handle: it must not reach the
// handler, whether the handler took WM_DESTROY or left it to the default.
TEST_F(WindowTest, AfterDestroyMessagesGoToTheDefaultProcedure) {
  for (bool handles_destroy : {true, false}) {
    std::vector<UINT> seen;
    HWND w = Make([&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
      seen.push_back(msg);
      if (msg == WM_DESTROY && handles_destroy) return 0;
      return std::nullopt;
    });
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(DestroyWindow(w));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), static_cast<UINT>(WM_DESTROY)) << "handled: " << handles_destroy;
  }
}

// A handler that throws: the message answers 0, the panic handler gets the text
// and a trace naming this program, and the next message is handled. Both ways a
// message reaches a window: sent, and posted through the loop.
TEST_F(WindowTest, ThrowingHandlerIsContained) {
  std::vector<std::pair<std::string, std::string>> panics;
  SetOnPanic([&](const std::string& fault, const std::string& trace) {
    panics.emplace_back(fault, trace);
  });
  int after = 0;
  HWND w = Make([&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_APP + 1) throw std::runtime_error("falhou aqui");
    if (msg == WM_APP + 2) {
      ++after;
      return 42;
    }
    return std::nullopt;
  });
  ASSERT_NE(w, nullptr);

  EXPECT_EQ(SendMessageW(w, WM_APP + 1, 0, 0), 0);
  EXPECT_EQ(SendMessageW(w, WM_APP + 2, 0, 0), 42);
  PostMessageW(w, WM_APP + 1, 0, 0);
  PostMessageW(w, WM_APP + 2, 0, 0);
  testing::PumpUntil([&] { return after == 2; }, 2s);

  EXPECT_EQ(after, 2);
  ASSERT_EQ(panics.size(), 2u);
  for (const auto& [fault, trace] : panics) {
    EXPECT_EQ(fault, "falhou aqui");
    EXPECT_NE(trace.find("win_test.exe+0x"), std::string::npos) << trace;
  }
  EXPECT_TRUE(IsWindow(w));
}

TEST(Str, ConvertsOrGivesQuestionMark) {
  struct Case {
    std::string in;
    std::wstring want;
  } cases[] = {
      {"", L""},
      {"Conexão", L"Conex\u00e3o"},
      {"a\xF0\x9F\x98\x80", L"a\U0001F600"},
      {std::string("a\0b", 3), L"?"},
      {std::string("\0", 1), L"?"},
  };
  for (const Case& c : cases) {
    const std::wstring got = Str(c.in);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(got.c_str()[got.size()], L'\0');
  }
}

TEST_F(WindowTest, TextAndCheckStateRoundTrip) {
  HWND w = Make(nullptr);
  ASSERT_NE(w, nullptr);
  for (const std::string text : {"", "Senha da sessão", "x"}) {
    SetText(w, text);
    EXPECT_EQ(GetText(w), text);
  }
  HWND box = Control(w, "BUTTON", "Lembrar", BS_AUTOCHECKBOX, 0, 10, 10, 120, 24, 7);
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(Checked(box));
  SetChecked(box, true);
  EXPECT_TRUE(Checked(box));
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  SetChecked(box, false);
  EXPECT_FALSE(Checked(box));
  EXPECT_EQ(GetDlgCtrlID(box), 7);
  EXPECT_EQ(GetParent(box), w);
}

TEST_F(WindowTest, FindWindowByClass) {
  HWND w = Make(nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(FindWindow(class_name_), w);
  EXPECT_EQ(FindWindow(UniqueName("QuillmoorNone")), nullptr);
}

// RunLoop hands Tab to IsDialogMessageW for the windows dialogs() returns: the
// focus moves to the next tab stop. Without dialog handling it stays.
TEST_F(WindowTest, RunLoopGivesDialogWindowsTabHandling) {
  for (bool dialog : {true, false}) {
    HWND w = Make([](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (msg == WM_TIMER) {
        KillTimer(hwnd, 1);
        PostQuitMessage(0);
        return 0;
      }
      return std::nullopt;
    });
    ASSERT_NE(w, nullptr);
    HWND first = Control(w, "EDIT", "", WS_TABSTOP, 0, 10, 10, 200, 26, 1);
    HWND second = Control(w, "EDIT", "", WS_TABSTOP, 0, 10, 50, 200, 26, 2);
    Show(w, SW_SHOW);
    ASSERT_TRUE(testing::Focus(first));
    testing::Pump(100ms);
    ASSERT_EQ(GetFocus(), first);
    ASSERT_TRUE(testing::PressKey(VK_TAB));
    SetTimer(w, 1, 600, nullptr);  // ends the loop once the key has been handled
    RunLoop([&] { return dialog ? std::vector<HWND>{nullptr, w} : std::vector<HWND>{}; });
    EXPECT_EQ(GetFocus(), dialog ? second : first) << "dialog handling: " << dialog;
    DestroyWindow(w);
  }
}

}  // namespace
}  // namespace quillmoor::win
