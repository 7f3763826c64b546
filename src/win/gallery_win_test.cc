// Every drawing piece of the toolkit in one window, captured to
// build/test-logs/ui/gallery.png and checked pixel by pixel.

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "app/modes.h"
#include "base/testing/under_wine.h"
#include "win/brand.h"
#include "win/draw.h"
#include "win/testing/ui_test.h"
#include "win/theme.h"
#include "win/tray.h"
#include "win/window.h"

namespace quillmoor::win {
namespace {

using namespace std::chrono_literals;
using testing::Picture;

// Pure white, expected where the ring of the large logo crosses its middle column.
constexpr Color kWhite = Hex(0xFFFFFF);

// Layout of the gallery, client pixels.
constexpr int kCellW = 140, kCellH = 36, kPitchX = 150, kPitchY = 46;
// The cell in grid column `state`, row `style`. For example, state 2, style 1 gives x = 10 + 2 ×
// 150 = 310 and y = 10 + 46 = 56, so the cell is {310, 56, 450, 92}. The 10-pixel gaps keep each
// check off its neighbours.
RECT Cell(int state, int style) {
  const int x = 10 + state * kPitchX, y = 10 + style * kPitchY;
  return {x, y, x + kCellW, y + kCellH};
}
// Row of the four real buttons, below the grid, whose last row ends at y = 10 + 3 × 46 + 36 = 184.
constexpr RECT kLiveRow{10, 200, 610, 236};
// Fixed client rectangles of the other pieces. Draw paints at these constants and the tests read
// pixels at the same ones, so moving one moves both the drawing and its check.
constexpr RECT kEditA{10, 250, 210, 280}, kEditB{220, 250, 420, 280};
constexpr RECT kRoundPlain{10, 300, 110, 340}, kRoundBordered{130, 300, 230, 340};
constexpr RECT kMark{300, 290, 360, 350};
constexpr RECT kWideLogo{380, 290, 792, 342};
constexpr RECT kLogoSmall{10, 360, 74, 424}, kLogoLarge{90, 360, 218, 488};
constexpr RECT kLabel{240, 370, 640, 410};

// Grid column k is drawn with itemState kStates[k]: normal, pressed, disabled, focused.
constexpr std::array<UINT, 4> kStates = {0, ODS_SELECTED, ODS_DISABLED, ODS_FOCUS};
// Caption of button s, which is also drawn in style s.
constexpr std::array<const char*, 4> kTexts = {"Conectar", "Cancelar", "\xEE\xA2\xBB", "Saiba mais"};

// One popup window holding every drawn piece: real owner-drawn buttons and edits, plus a grid and
// shapes painted straight onto the window in WM_PAINT.
class Gallery {
 public:
  // Builds in order: class and popup, theme, buttons, edits, tray. If the popup fails, everything
  // after it is skipped and window() stays null, which SetUp asserts on.
  Gallery() {
    RegisterClass("QuillmoorGallery", AppIcon(), nullptr);
    window_ = CreateWindow(0, "QuillmoorGallery", "Galeria", WS_POPUP | WS_VISIBLE, 20, 20, 820,
                           500, nullptr, nullptr,
                           [this](HWND w, UINT m, WPARAM wp, LPARAM lp) { return Handle(w, m, wp, lp); });
    if (!window_) return;
    initTheme(window_);
    for (int s = 0; s < 4; ++s) {
      // Button s gets style s and id 100 + s, and grid row s borrows this same handle.
      buttons_[s] = makeButton(window_, kTexts[s], 100 + s, static_cast<btnStyle>(s), kSurface);
      MoveWindow(buttons_[s], kLiveRow.left + s * kPitchX, kLiveRow.top, kCellW, kCellH, TRUE);
    }
    // Edit A gets id 201 and is the one SetUp focuses. Edit B gets id 202 and stays unfocused.
    edit_a_ = Control(window_, "EDIT", "em foco", WS_TABSTOP, 0, kEditA.left, kEditA.top,
                      kEditA.right - kEditA.left, kEditA.bottom - kEditA.top, 201);
    edit_b_ = Control(window_, "EDIT", "sem foco", WS_TABSTOP, 0, kEditB.left, kEditB.top,
                      kEditB.right - kEditB.left, kEditB.bottom - kEditB.top, 202);
    // The edits get the theme's default font, so the text line matches the rest of the toolkit.
    for (HWND edit : {edit_a_, edit_b_}) {
      SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(ThemeFont(FontRole::kDefault)), TRUE);
    }
    // Tray icon owned by the gallery window, with WM_APP + 7 as its message.
    tray_ = Tray::NewTray(window_, WM_APP + 7, SmallAppIcon(), "Galeria");
  }
  // The tray, made for window_, is released before window_ is destroyed.
  ~Gallery() {
    tray_.reset();
    if (window_) DestroyWindow(window_);
  }

  HWND window() const { return window_; }
  HWND edit_a() const { return edit_a_; }
  bool has_tray() const { return tray_ != nullptr; }

 private:
  // Answers the messages the gallery draws itself and returns std::nullopt for the rest.
  std::optional<LRESULT> Handle(HWND w, UINT m, WPARAM, LPARAM lp) {
    switch (m) {
      case WM_PAINT:
        Paint(w, [this](HDC dc, const PAINTSTRUCT&) { Draw(dc); });
        return 0;
      case WM_DRAWITEM:
        // drawItem reports whether it drew the item. When it returns false, the message goes on
        // unanswered.
        if (drawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp))) return TRUE;
        return std::nullopt;
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORSTATIC:
        // Edit and read-only colour requests both get the theme's control brush, which fills the
        // input boxes.
        return reinterpret_cast<LRESULT>(ControlBrush());
      default:
        return std::nullopt;
    }
  }

  // Every style in every state, drawn by drawItem as WM_DRAWITEM would ask.
  void DrawButtonGrid(HDC dc) {
    // Row s passes button s's handle, so drawItem picks that button's style while drawing into a
    // grid cell rather than the button's own rectangle.
    for (int s = 0; s < 4; ++s) {
      for (int k = 0; k < 4; ++k) {
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_BUTTON;
        item.hwndItem = buttons_[s];
        item.hDC = dc;
        item.rcItem = Cell(k, s);
        item.itemState = kStates[k];
        drawItem(item);
      }
    }
  }

  // The surface fill comes first so every later piece lands on kSurface, the background the tests
  // count ink against.
  void Draw(HDC dc) {
    RECT client;
    GetClientRect(window_, &client);
    Fill(dc, client, kSurface);
    DrawButtonGrid(dc);
    RoundRect(dc, kRoundPlain, Scale(8), kAccent, kNoBorder);
    RoundRect(dc, kRoundBordered, Scale(8), kIdBox, kBorder);
    // Radius-8 dot centred at (260, 320), between the two rounded rectangles. The test reads its
    // centre pixel.
    Circle(dc, 260, 320, 8, kSuccess);
    drawBrandMark(dc, kMark);
    drawPNG(dc, brand::BrandLogo(), kWideLogo, kSurface);
    drawPNG(dc, brand::DefaultLogo(), kLogoSmall, kSurface);
    drawPNG(dc, brand::DefaultLogo(), kLogoLarge, kSurface);
    Text(dc, "Quillmoor & Varnetis", kLabel, ThemeFont(FontRole::kTitle), kText,
         DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }

  // Each handle stays null when creation fails or never runs.
  HWND window_ = nullptr;
  std::array<HWND, 4> buttons_{};
  HWND edit_a_ = nullptr, edit_b_ = nullptr;
  std::unique_ptr<Tray> tray_;
};

// Rounds down. For example, Cell(0, 0) spans y 10..46, so it gives 28.
int MidY(const RECT& r) { return (r.top + r.bottom) / 2; }

// Pixels of `p` in `r` that are not `background`.
int Ink(const Picture& p, const RECT& r, Color background) {
  // Counts over the half-open RECT: the right column and bottom row are excluded.
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) n += p.At(x, y) != background;
  }
  return n;
}

// Each test gets a fresh gallery and the single capture SetUp took. The tests only read picture_.
class GalleryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a display, both the capture and the pixel checks are meaningless, so the test is
    // skipped.
    if (!testing::HaveDisplay()) GTEST_SKIP() << "no display";
    app::QuickMode = true;  // the brand's mark and colour
    gallery_ = std::make_unique<Gallery>();
    ASSERT_NE(gallery_->window(), nullptr);
    // Edit A must hold focus before the capture so its border is drawn in the focused colour. The
    // test waits up to 3 s for focus to arrive.
    ASSERT_TRUE(testing::Focus(gallery_->edit_a()));
    testing::PumpUntil([&] { return GetFocus() == gallery_->edit_a(); }, 3s);
    // Forces a synchronous repaint of frame and children, then pumps 300 ms so child painting has
    // settled before Capture.
    RedrawWindow(gallery_->window(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testing::Pump(300ms);
    picture_ = testing::Capture(gallery_->window());
    ASSERT_TRUE(testing::SavePicture(picture_, QM_UI_PICTURES, "gallery"));
  }
  // The gallery is destroyed before QuickMode is reset, so later tests start in the default mode.
  void TearDown() override {
    gallery_.reset();
    app::QuickMode = false;
  }

  std::unique_ptr<Gallery> gallery_;
  Picture picture_;
};

TEST_F(GalleryTest, ButtonStylesAndStates) {
  const Picture& p = picture_;
  ASSERT_GE(p.width, 800);
  // Each case reads one pixel x from the cell's left edge. For example, the focused primary button
  // has the ring 2 px in, with accent on both sides at 0 and 4.
  struct Case {
    int style, state;
    int x;  // from the cell's left edge, at mid height
    Color want;
  } cases[] = {
      {0, 0, 6, kAccent},          {0, 1, 6, kAccentPressed},   {0, 2, 6, kPrimaryDisabled},
      {0, 3, 2, kFocusRing},       {0, 3, 0, kAccent},          {0, 3, 4, kAccent},
      {1, 0, 0, kBorder},          {1, 0, 6, kSurface},         {1, 1, 6, kSecondaryPressed},
      {1, 3, 0, kAccent},          {2, 0, 6, kSurface},         {2, 1, 6, kSecondaryPressed},
      {2, 3, 6, kSecondaryPressed}, {3, 3, 130, kSurface},
  };
  for (const Case& c : cases) {
    const RECT cell = Cell(c.state, c.style);
    EXPECT_EQ(p.At(cell.left + c.x, MidY(cell)), c.want)
        << "style " << c.style << " state " << c.state << " x+" << c.x;
  }
  // Texts: white on the primary button, ink in the link's left part only.
  EXPECT_GT(Ink(p, Cell(0, 0), kAccent), 20);
  const RECT link = Cell(0, 3);
  // Text in the left 60 px and none in the right 40 px shows the link caption is left-aligned.
  EXPECT_GT(Ink(p, RECT{link.left, link.top, link.left + 60, link.bottom}, kSurface), 20);
  EXPECT_EQ(Ink(p, RECT{link.right - 40, link.top, link.right, link.bottom}, kSurface), 0);
  // The live buttons went through WM_DRAWITEM.
  EXPECT_EQ(p.At(kLiveRow.left + 6, MidY(kLiveRow)), kAccent);
  EXPECT_EQ(p.At(kLiveRow.left + kPitchX, MidY(kLiveRow)), kBorder);
}

TEST_F(GalleryTest, InputBoxBorderFollowsFocus) {
  // Edit A has held focus since SetUp, so both side edges show the focused border. Edit B shows
  // the plain border on its left and bottom.
  EXPECT_EQ(picture_.At(kEditA.left, MidY(kEditA)), kInputBorderFocused);
  EXPECT_EQ(picture_.At(kEditA.right - 1, MidY(kEditA)), kInputBorderFocused);
  EXPECT_EQ(picture_.At(kEditB.left, MidY(kEditB)), kInputBorder);
  EXPECT_EQ(picture_.At(kEditB.left + 100, kEditB.bottom - 1), kInputBorder);
}

TEST_F(GalleryTest, ShapesMarkLogosAndText) {
  const Picture& p = picture_;
  // A borderless rounded rectangle covers its last column and row.
  // (Wine 8 paints one pixel beyond; see DrawTest.RoundRectWithout...)
  EXPECT_EQ(p.At(kRoundPlain.right - 1, MidY(kRoundPlain)), kAccent);
  // x 60 is the middle column of kRoundPlain (10..110).
  EXPECT_EQ(p.At(60, kRoundPlain.bottom - 1), kAccent);
  // The column just left of the shape must stay background.
  EXPECT_EQ(p.At(kRoundPlain.left - 1, MidY(kRoundPlain)), kSurface);
  const Color beyond = base::testing::UnderWine() ? kAccent : kSurface;
  EXPECT_EQ(p.At(kRoundPlain.right, MidY(kRoundPlain)), beyond);
  EXPECT_EQ(p.At(60, kRoundPlain.bottom), beyond);
  // The bordered shape has its border on the left edge and its fill 5 px inside.
  EXPECT_EQ(p.At(kRoundBordered.left, MidY(kRoundBordered)), kBorder);
  EXPECT_EQ(p.At(kRoundBordered.left + 5, MidY(kRoundBordered)), kIdBox);
  EXPECT_EQ(p.At(260, 320), kSuccess);
  // The brand's mark in its colour (quick mode).
  EXPECT_EQ(p.At(kMark.left + 8, MidY(kMark)), brandColor());
  // Pins brandColor to the same value the wide logo is checked against below.
  EXPECT_EQ(brandColor(), Hex(0x4750B5));
  // The wide logo at 412 × 52: white margins, the mark from column 86.
  EXPECT_EQ(p.At(kWideLogo.left + 40, MidY(kWideLogo)), kSurface);
  EXPECT_EQ(p.At(kWideLogo.left + 86 + 5, MidY(kWideLogo)), Hex(0x4750B5));
  EXPECT_EQ(p.At(kWideLogo.right - 40, MidY(kWideLogo)), kSurface);
  // The program's logo at 64 and 128: its teal tile at the left edge.
  EXPECT_EQ(p.At(kLogoSmall.left + 2, MidY(kLogoSmall)), kAccent);
  EXPECT_EQ(p.At(kLogoLarge.left + 3, MidY(kLogoLarge)), kAccent);
  // The Q's white ring crosses the middle column 27 pixels down; its hole is teal.
  EXPECT_EQ(p.At(kLogoLarge.left + 64, kLogoLarge.top + 27), kWhite);
  EXPECT_EQ(p.At(kLogoLarge.left + 64, kLogoLarge.top + 61), kAccent);
  // The label: ink inside its rectangle, starting at its left edge.
  EXPECT_GT(Ink(p, RECT{kLabel.left, kLabel.top, kLabel.left + 60, kLabel.bottom}, kSurface), 30);
  // A 10-px strip left of the label must stay empty, so the text starts no earlier than its
  // rectangle.
  EXPECT_EQ(Ink(p, RECT{kLabel.left - 10, kLabel.top, kLabel.left, kLabel.bottom}, kSurface), 0);
}

// Only checks that NewTray returned a tray.
TEST_F(GalleryTest, TrayIconShown) { EXPECT_TRUE(gallery_->has_tray()); }

}  // namespace
}  // namespace quillmoor::win
