// The window test library against a small window of known content: finding it,
// listing its controls, both ways of pressing a button, painting and capture,
// and answering a modal message box from inside its own loop.

#include "win/testing/ui_test.h"

#include <gtest/gtest.h>

#include "win/window.h"

namespace quillmoor::win::testing {
namespace {

using namespace std::chrono_literals;

// Used to fill the window's client area and then to recognise painted pixels in captures.
constexpr COLORREF kPaintColour = RGB(12, 120, 200);
constexpr int kButtonId = 11, kCheckId = 12, kDisabledId = 13;

class UiTestLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveDisplay()) GTEST_SKIP() << "no X display";
    // Unique class and title names, so this window never matches another test's window.
    cls_ = UniqueName("QuillmoorUiLib");
    title_ = UniqueName("Janela de teste");
    RegisterClass(cls_, nullptr, nullptr);
    window_ = CreateWindow(
        0, cls_, title_, WS_POPUP, 200, 150, 300, 160, nullptr, nullptr,
        [this](HWND hwnd, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
          if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) {
            clicks_.push_back(LOWORD(wp));
            return 0;
          }
          if (msg == WM_PAINT) {
            Paint(hwnd, [](HDC dc, const PAINTSTRUCT& ps) {
              HBRUSH b = CreateSolidBrush(kPaintColour);
              FillRect(dc, &ps.rcPaint, b);
              DeleteObject(b);
            });
            return 0;
          }
          return std::nullopt;
        });
    ASSERT_NE(window_, nullptr);
    button_ = Control(window_, "BUTTON", "Conectar", BS_PUSHBUTTON, 0, 10, 10, 120, 30, kButtonId);
    check_ = Control(window_, "BUTTON", "Lembrar", BS_AUTOCHECKBOX, 0, 10, 50, 120, 24, kCheckId);
    disabled_ = Control(window_, "STATIC", "nota", 0, 0, 10, 90, 120, 20, kDisabledId);
    // Disabled and checked before the tests run, so ListsControlsWithTheirState can see both
    // states.
    EnableWindow(disabled_, FALSE);
    SetChecked(check_, true);
  }
  void TearDown() override {
    if (window_) DestroyWindow(window_);
  }
  std::string cls_, title_;
  HWND window_ = nullptr, button_ = nullptr, check_ = nullptr, disabled_ = nullptr;
  std::vector<int> clicks_;
};

TEST_F(UiTestLibrary, FindsOnlyVisibleWindowsWithTheTitle) {
  // A window not yet shown is not found, even after waiting 200 ms.
  EXPECT_EQ(WaitForWindow(cls_, title_, 200ms), nullptr);  // not shown yet
  Show(window_, SW_SHOWNOACTIVATE);
  EXPECT_EQ(WaitForWindow(cls_, title_, 2s), window_);
  // An empty title matches any title.
  EXPECT_EQ(WaitForWindow(cls_, "", 2s), window_);
  EXPECT_EQ(WaitForWindow(cls_, "outro título", 200ms), nullptr);
}

TEST_F(UiTestLibrary, ListsControlsWithTheirState) {
  Show(window_, SW_SHOW);
  const auto controls = Controls(window_);
  ASSERT_EQ(controls.size(), 3u);
  struct Want {
    HWND hwnd;
    const char* cls;
    int id;
    const char* text;
    bool enabled, checked;
  } want[] = {
      {button_, "Button", kButtonId, "Conectar", true, false},
      {check_, "Button", kCheckId, "Lembrar", true, true},
      {disabled_, "Static", kDisabledId, "nota", false, false},
  };
  for (const Want& w : want) {
    const ControlInfo* got = nullptr;
    for (const auto& c : controls) {
      if (c.hwnd == w.hwnd) got = &c;
    }
    ASSERT_NE(got, nullptr) << w.text;
    EXPECT_EQ(got->class_name, w.cls);
    EXPECT_EQ(got->id, w.id);
    EXPECT_EQ(got->text, w.text);
    EXPECT_EQ(got->enabled, w.enabled) << w.text;
    EXPECT_EQ(got->checked, w.checked) << w.text;
    EXPECT_TRUE(got->visible) << w.text;
    EXPECT_EQ(ControlById(window_, w.id), w.hwnd);
  }
  RECT r{};
  GetWindowRect(button_, &r);
  // The first entry is the button, the first control created.
  EXPECT_EQ(controls[0].rect.left, r.left);
  EXPECT_EQ(controls[0].rect.right - controls[0].rect.left, 120);
  EXPECT_EQ(ControlById(window_, 99), nullptr);
}

TEST_F(UiTestLibrary, PressesButtonsByMessageAndByMouse) {
  Show(window_, SW_SHOW);
  Pump(100ms);
  // BM_CLICK is sent synchronously, so the click is recorded without pumping.
  PressButton(button_);
  EXPECT_EQ(clicks_, std::vector<int>{kButtonId});
  // Real input is only queued; the pump below delivers it.
  ASSERT_TRUE(ClickWithMouse(check_));
  PumpUntil([&] { return clicks_.size() == 2; }, 3s);
  EXPECT_EQ(clicks_, (std::vector<int>{kButtonId, kCheckId}));
  // The check box started checked, so one real click leaves it unchecked.
  EXPECT_FALSE(Checked(check_));  // the real click toggled it
}

TEST_F(UiTestLibrary, CapturesWhatPaintDrew) {
  Show(window_, SW_SHOW);
  Pump(200ms);
  const Picture p = Capture(window_);
  ASSERT_EQ(p.width, 300);
  ASSERT_EQ(p.height, 160);
  // (250, 120) is outside all three controls, so it shows the painted background.
  EXPECT_EQ(p.At(250, 120), kPaintColour);  // painted background, outside the controls
  EXPECT_NE(p.At(20, 15), kPaintColour);    // the button
  // x equal to the width is outside the picture.
  EXPECT_EQ(p.At(300, 0), CLR_INVALID);
  // Saved into the folder named by QM_UI_PICTURES.
  EXPECT_TRUE(SavePicture(p, QM_UI_PICTURES, "ui_test_library_window").has_value());

  // A part: its top-left pixel is the window's (100, 20), inside the button.
  const Picture part = Capture(window_, RECT{100, 20, 300, 160});
  ASSERT_EQ(part.width, 200);
  ASSERT_EQ(part.height, 140);
  EXPECT_NE(part.At(0, 0), kPaintColour);    // the button
  // Part x 31 is window x 131; the button covers x 10 to 129, so this pixel is background.
  EXPECT_EQ(part.At(31, 0), kPaintColour);   // right of the button
  EXPECT_EQ(part.At(199, 139), kPaintColour);
  // x equal to the part's width is outside it.
  EXPECT_EQ(part.At(200, 0), CLR_INVALID);
}

// A modal box runs its own loop; a timer inside it finds the box and answers.
TEST_F(UiTestLibrary, AnswersAModalMessageBox) {
  // Static because the timer callback is a captureless lambda converted to a TIMERPROC.
  static std::string box_title;
  static bool found;
  static int ticks;
  box_title = UniqueName("Pergunta");
  found = false;
  ticks = 0;
  // A thread timer, so it fires inside MessageBox's own message loop.
  const UINT_PTR timer = SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR, DWORD) {
    // 50 ticks of 200 ms make 10 s; WM_QUIT then ends the modal loop.
    if (++ticks > 50) PostQuitMessage(0);  // no box after 10 s: end the modal loop
    HWND box = FindWindowW(L"#32770", Str(box_title).c_str());
    // Stops after the first answer, so later ticks do nothing.
    if (box == nullptr || found) return;
    found = true;
    PressButton(GetDlgItem(box, IDYES));
  });
  const int answer = MessageBox(window_, "Reiniciar o computador remoto?", box_title,
                                MB_YESNO | MB_ICONQUESTION);
  KillTimer(nullptr, timer);
  MSG quit;
  // Removes any WM_QUIT the timer posted, so it does not end a later loop on this thread.
  PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  EXPECT_TRUE(found);
  EXPECT_EQ(answer, IDYES);
}

}  // namespace
}  // namespace quillmoor::win::testing
