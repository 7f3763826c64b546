// The flat input box on real edits: frame, client line and border colours read
// back from the window's pixels.

#include <gtest/gtest.h>

#include "win/input_box_layout.h"
#include "win/theme_colors.h"
#include "win/testing/ui_test.h"
#include "win/window.h"

namespace quillmoor::win {
namespace {

using namespace std::chrono_literals;

// Two distinct colours, so a frame pixel shows which colour message the edit asked for.
constexpr COLORREF kEditBack = RGB(250, 240, 200);    // parent's answer to WM_CTLCOLOREDIT
constexpr COLORREF kStaticBack = RGB(210, 230, 250);  // ... and to WM_CTLCOLORSTATIC

// Each test gets a fresh popup parent whose procedure answers the two colour messages with its own
// brushes.
class InputBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HaveDisplay()) GTEST_SKIP() << "no X display";
    edit_brush_ = CreateSolidBrush(kEditBack);
    static_brush_ = CreateSolidBrush(kStaticBack);
    // A unique class name per test keeps each SetUp's registration separate.
    const std::string cls = testing::UniqueName("QuillmoorInputBox");
    RegisterClass(cls, nullptr, GetSysColorBrush(COLOR_WINDOW));
    parent_ = CreateWindow(0, cls, "caixas", WS_POPUP | WS_VISIBLE, 60, 60, 360, 240, nullptr,
                           nullptr, [this](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
                             if (msg == WM_CTLCOLOREDIT) return reinterpret_cast<LRESULT>(edit_brush_);
                             if (msg == WM_CTLCOLORSTATIC) return reinterpret_cast<LRESULT>(static_brush_);
                             return std::nullopt;
                           });
    ASSERT_NE(parent_, nullptr);
  }
  // The parent and its child edits are destroyed before the brushes they painted with are deleted.
  void TearDown() override {
    if (parent_) DestroyWindow(parent_);
    if (edit_brush_) DeleteObject(edit_brush_);
    if (static_brush_) DeleteObject(static_brush_);
  }
  // Every edit asks for WS_BORDER and a client edge, so tests can see which styles survive. The id
  // 100 + y keeps ids distinct per row.
  HWND Edit(DWORD style, int y, int height = 30) {
    return Control(parent_, "EDIT", "texto", style | WS_BORDER, WS_EX_CLIENTEDGE, 20, y, 240,
                   height, 100 + y);
  }
  // Repaints frame and client synchronously, pumps, captures the window and saves the picture
  // under `name`.
  testing::Picture Shot(HWND w, const std::string& name) {
    RedrawWindow(w, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    testing::Pump(100ms);
    testing::Picture p = testing::Capture(w);
    EXPECT_TRUE(testing::SavePicture(p, QM_UI_PICTURES, name).has_value());
    return p;
  }
  HWND parent_ = nullptr;
  HBRUSH edit_brush_ = nullptr, static_brush_ = nullptr;
};

TEST_F(InputBoxTest, OnlySingleLineEditsLoseTheirBorder) {
  HWND single = Edit(0, 10);
  HWND multi = Edit(ES_MULTILINE, 60);
  ASSERT_TRUE(single && multi);
  // The single-line edit has both border styles removed. The multiline one keeps them.
  EXPECT_EQ(GetWindowLongW(single, GWL_STYLE) & WS_BORDER, 0);
  EXPECT_EQ(GetWindowLongW(single, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  EXPECT_NE(GetWindowLongW(multi, GWL_STYLE) & WS_BORDER, 0);
  EXPECT_NE(GetWindowLongW(multi, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  // (80, 70) in screen coordinates is the edit's top-left pixel, because the parent is at 60,60
  // and the edit at 20,10. Although the border is drawn there, the edit still answers HTCLIENT.
  EXPECT_EQ(SendMessageW(single, WM_NCHITTEST, 0, MAKELPARAM(80, 70)), HTCLIENT);
}

// The client area is one text line centred in the frame, also after a new font.
TEST_F(InputBoxTest, ClientAreaIsOneCentredLine) {
  HWND e = Edit(0, 10, 40);
  ASSERT_NE(e, nullptr);
  HFONT big = CreateFontW(-28, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
  // The first pass has no font set and is measured with the stock system font. The second uses a
  // 28-px font, so the client area must follow a font change.
  for (HFONT font : {HFONT(nullptr), big}) {
    if (font) SendMessageW(e, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    HDC dc = GetDC(e);
    HGDIOBJ old = SelectObject(dc, font ? HGDIOBJ(font) : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(e, dc);
    RECT window{}, client{};
    GetWindowRect(e, &window);
    GetClientRect(e, &client);
    // Converts the client rectangle to screen coordinates, so it compares directly with
    // GetWindowRect.
    MapWindowPoints(e, nullptr, reinterpret_cast<POINT*>(&client), 2);
    // The expected rectangle comes from the pure layout functions, fed the same measured metric
    // and DPI.
    const Box want = InputClientArea({window.left, window.top, window.right, window.bottom},
                                     InputLineHeight(tm.tmHeight), DPI(e));
    EXPECT_EQ((Box{client.left, client.top, client.right, client.bottom}), want)
        << "font height " << tm.tmHeight;
  }
  DestroyWindow(e);
  DeleteObject(big);
}

// Border #B9C3C9, #0B7A75 while focused; the frame inside the border is the
// parent's brush: WM_CTLCOLOREDIT normally, WM_CTLCOLORSTATIC when read-only.
TEST_F(InputBoxTest, BorderAndFrameColoursFromPixels) {
  HWND focused = Edit(0, 10);
  HWND plain = Edit(0, 60);
  HWND read_only = Edit(ES_READONLY, 110);
  ASSERT_TRUE(focused && plain && read_only);
  ASSERT_TRUE(testing::Focus(focused));
  testing::Pump(100ms);
  ASSERT_EQ(GetFocus(), focused);

  struct Case {
    HWND edit;
    const char* name;
    COLORREF border, frame;
  } cases[] = {
      {focused, "input_box_focused", kInputBorderFocused, kEditBack},
      {plain, "input_box_unfocused", kInputBorder, kEditBack},
      {read_only, "input_box_read_only", kInputBorder, kStaticBack},
  };
  for (const Case& c : cases) {
    const testing::Picture p = Shot(c.edit, c.name);
    // The capture covers the whole edit window: 240 × 30, the default height.
    ASSERT_EQ(p.width, 240) << c.name;
    ASSERT_EQ(p.height, 30) << c.name;
    // Four corners and edge midpoints, all on the 1-px border.
    for (auto [x, y] : {std::pair{0, 0}, {239, 29}, {0, 15}, {120, 0}, {239, 15}, {120, 29}}) {
      EXPECT_EQ(p.At(x, y), c.border) << c.name << " border at " << x << "," << y;
    }
    // Inside the border, above the text line and left of the text.
    for (auto [x, y] : {std::pair{1, 1}, {3, 15}, {120, 2}, {238, 28}}) {
      EXPECT_EQ(p.At(x, y), c.frame) << c.name << " frame at " << x << "," << y;
    }
  }
  // The parent's picture is saved for inspection only. Nothing is checked on it.
  Shot(parent_, "input_box_parent");

  // Focus moves: the borders follow.
  ASSERT_TRUE(testing::Focus(plain));
  testing::Pump(100ms);
  EXPECT_EQ(Shot(plain, "input_box_refocused").At(0, 0), kInputBorderFocused);
  EXPECT_EQ(Shot(focused, "input_box_blurred").At(0, 0), kInputBorder);
}

// Typing with real key events reaches the box.
TEST_F(InputBoxTest, TypedTextArrives) {
  HWND e = Edit(0, 10);
  ASSERT_NE(e, nullptr);
  // Emptied first so the final comparison is exact. The test waits up to 3 s for the key events to
  // be processed.
  SetText(e, "");
  ASSERT_TRUE(testing::TypeText(e, "123 456 789"));
  testing::PumpUntil([&] { return GetText(e) == "123 456 789"; }, 3s);
  EXPECT_EQ(GetText(e), "123 456 789");
}

}  // namespace
}  // namespace quillmoor::win
