#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "base/win/wide.h"
#include "platform/win_dropfiles.h"
#include "win/draw.h"
#include "win/menu.h"
#include "win/metrics.h"
#include "win/open_files.h"
#include "win/testing_canvas.h"
#include "win/theme.h"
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

// The first top-level window of `thread` with class `class_name` (FindWindow
// would also see another test program's windows), waiting up to 5 s.
HWND WaitForThreadWindow(DWORD thread, const wchar_t* class_name) {
  struct Search {
    const wchar_t* class_name;
    HWND found = nullptr;
  } search{class_name};
  for (int i = 0; i < 250 && !search.found; ++i) {
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<Search*>(p);
          wchar_t name[32] = {};
          GetClassNameW(window, name, 32);
          if (std::wstring_view(name) != s->class_name || !IsWindowVisible(window)) return TRUE;
          s->found = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.found) std::this_thread::sleep_for(20ms);
  }
  return search.found;
}

// Waits (bounded) for the popup menu of this thread to open, then posts `keys`
// to it, as the keyboard would deliver them.
std::jthread PressInMenu(std::vector<WPARAM> keys) {
  return std::jthread([keys, ui = GetCurrentThreadId()] {
    HWND menu = WaitForThreadWindow(ui, L"#32768");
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
  // The shell's notification area may still be starting when the first test
  // program of a fresh Wine server runs: it refuses icons until then.
  std::unique_ptr<Tray> tray =
      Tray::NewTray(window_, WM_APP + 5, SmallAppIcon(), std::string(200, 'x'));
  ASSERT_NE(tray, nullptr);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!tray->Shown() && std::chrono::steady_clock::now() < limit) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    tray->Add();
  }
  if (!tray->Shown() && !FindWindowW(L"Shell_TrayWnd", nullptr)) {
    // No taskbar at all (Wine's shell process went away): what the program
    // meets at a logon before the taskbar is up. The icon waits for one.
    EXPECT_FALSE(tray->Update(nullptr, "sem barra de tarefas"));
    EXPECT_FALSE(tray->Add());
    GTEST_SKIP() << "the shell has no notification area here";
  }
  ASSERT_TRUE(tray->Shown()) << "refused by the shell, last error " << GetLastError();
  EXPECT_TRUE(tray->Add()) << "adding an icon the shell already has keeps it shown";
  EXPECT_TRUE(tray->Update(nullptr, "Quillmoor - pronto"));
  EXPECT_TRUE(tray->Update(AppIcon(), "Quillmoor"));
  tray->Remove();
  EXPECT_FALSE(tray->Update(nullptr, "removido"));
  tray->Remove();  // a second removal does nothing
  EXPECT_TRUE(tray->Add()) << "a restarted taskbar gets the icon back";
  tray->Remove();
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

TEST_F(ShellTest, ThemeFontsAndBrushesForTheWindowsDpi) {
  initTheme(window_);
  const int dpi = DPI(window_);
  const HFONT id_font = ThemeFont(FontRole::kIdNumber);
  ASSERT_NE(id_font, nullptr);
  initTheme(window_);  // same DPI: nothing is made again
  EXPECT_EQ(ThemeFont(FontRole::kIdNumber), id_font);
  EXPECT_DOUBLE_EQ(ScaleFactor(), dpi / 96.0);
  for (int i = 0; i < kFontRoles; ++i) {
    LOGFONTW lf{};
    ASSERT_EQ(GetObjectW(ThemeFont(FontRole(i)), sizeof lf, &lf), int(sizeof lf));
    EXPECT_EQ(lf.lfHeight, FontHeight(kFonts[i].points, dpi)) << i;
    EXPECT_EQ(lf.lfWeight, kFonts[i].semibold ? 600 : 400) << i;
    EXPECT_EQ(base::win::Narrow(lf.lfFaceName), kFonts[i].face) << i;
  }
  struct Case {
    HBRUSH brush;
    Color color;
  } brushes[] = {{ControlBrush(), kControlBg}, {AccentBrush(), kAccent},
                 {PanelBrush(), kLightPanel}, {BackdropBrush(), kDarkBackdrop}};
  for (const Case& c : brushes) {
    LOGBRUSH lb{};
    ASSERT_EQ(GetObjectW(c.brush, sizeof lb, &lb), int(sizeof lb));
    EXPECT_EQ(lb.lbColor, c.color);
  }
}

TEST(ThemeTest, NewDpiMakesNewFontsAndKeepsTheOldOnesAlive) {
  ThemeForDpi(96);
  const HFONT at96 = ThemeFont(FontRole::kDefault);
  ThemeForDpi(144);
  const HFONT at144 = ThemeFont(FontRole::kDefault);
  EXPECT_NE(at144, at96);
  EXPECT_DOUBLE_EQ(ScaleFactor(), 1.5);
  EXPECT_EQ(Scale(8), 12);
  LOGFONTW lf{};
  ASSERT_EQ(GetObjectW(at144, sizeof lf, &lf), int(sizeof lf));
  EXPECT_EQ(lf.lfHeight, -20);
  // The 96-DPI font still exists for the controls that hold it.
  ASSERT_EQ(GetObjectW(at96, sizeof lf, &lf), int(sizeof lf));
  EXPECT_EQ(lf.lfHeight, -13);
  ThemeForDpi(96);
  EXPECT_DOUBLE_EQ(ScaleFactor(), 1.0);
}

TEST_F(ShellTest, ButtonsAreOwnerDrawnTabStopsAndOnlyTheirsAreDrawn) {
  initTheme(window_);
  HWND button = makeButton(window_, "Conectar", 42, btnStyle::kPrimary, kSurface);
  ASSERT_NE(button, nullptr);
  const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
  EXPECT_EQ(style & 0x1000B, 0x1000B);  // WS_TABSTOP | BS_OWNERDRAW
  EXPECT_EQ(GetDlgCtrlID(button), 42);
  RECT r{};
  GetWindowRect(button, &r);
  EXPECT_EQ(r.right - r.left, 10);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)),
            ThemeFont(FontRole::kDefault));

  Canvas canvas(160, 30, Hex(0x000000));
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.hwndItem = button;
  item.hDC = canvas.dc();
  item.rcItem = {0, 0, 160, 30};
  EXPECT_TRUE(drawItem(item));
  EXPECT_EQ(canvas.At(3, 15), kAccent);
  // Another control's item, or a button not made here, is left to the window.
  Canvas untouched(60, 30, Hex(0x000000));
  item.hDC = untouched.dc();
  item.CtlType = ODT_LISTBOX;
  EXPECT_FALSE(drawItem(item));
  item.CtlType = ODT_BUTTON;
  item.hwndItem = window_;
  EXPECT_FALSE(drawItem(item));
  EXPECT_EQ(untouched.CountNot(RECT{0, 0, 60, 30}, Hex(0x000000)), 0);
  // A destroyed button is forgotten when the next one is made.
  DestroyWindow(button);
  ASSERT_NE(makeButton(window_, "Outro", 43, btnStyle::kLink, kSurface), nullptr);
  item.hwndItem = button;
  EXPECT_FALSE(drawItem(item));
}

// A fresh folder under the temporary folder holding `names` (empty files).
std::wstring FolderWith(const std::vector<std::wstring>& names) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder =
      std::wstring(temp) + L"qm-open-files-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  for (const std::wstring& name : names) {
    CloseHandle(CreateFileW((folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, 0, nullptr));
  }
  return folder;
}

// Drives the file-open dialog as a user typing into its name box: each entry of
// `typed` goes into the box followed by the Open button; an empty entry presses
// Cancel. Bounded: gives up when the dialog does not appear.
std::jthread AnswerDialog(std::vector<std::wstring> typed) {
  return std::jthread([typed, ui = GetCurrentThreadId()] {
    for (const std::wstring& text : typed) {
      HWND dialog = WaitForThreadWindow(ui, L"#32770");
      if (!dialog) return;
      std::this_thread::sleep_for(200ms);
      if (text.empty()) {
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return;
      }
      HWND box = nullptr;  // the name box: the dialog's first edit, at any depth
      EnumChildWindows(
          dialog,
          [](HWND child, LPARAM out) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(child, name, 16);
            if (std::wstring_view(name) != L"Edit") return TRUE;
            *reinterpret_cast<HWND*>(out) = child;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(&box));
      if (!box) return;
      SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
      std::this_thread::sleep_for(300ms);
    }
  });
}

TEST_F(ShellTest, OpenFilesReturnsFullPaths) {
  const std::wstring folder = FolderWith({L"a.txt", L"b b.txt", L"ação.txt"});
  const std::string dir = base::win::Narrow(folder);
  {
    std::jthread user = AnswerDialog({folder + L"\\a.txt"});
    EXPECT_EQ(OpenFiles(window_, "Enviar arquivos"), std::vector<std::string>{dir + "\\a.txt"});
  }
  {
    // Into the folder, then three names at once.
    std::jthread user = AnswerDialog({folder, L"\"a.txt\" \"b b.txt\" \"ação.txt\""});
    std::vector<std::string> got = OpenFiles(window_, "Enviar arquivos");
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{dir + "\\a.txt", dir + "\\ação.txt",
                                             dir + "\\b b.txt"}));
  }
  {
    std::jthread user = AnswerDialog({L""});
    EXPECT_TRUE(OpenFiles(window_, "Enviar arquivos").empty());
  }
}

}  // namespace
}  // namespace quillmoor::win
