/*
 * Runs the Win32 main window over the layout from LayoutFor. Create routes every message through
 * handle. build creates the child controls and groups them into three pages, and layout then sizes
 * the frame and places them at the current DPI, so build must come first for controls to be
 * placed. paint redraws the whole client area from stored state such as id_text_, pw_text_,
 * status_text_, page_ and nav_hover_, and setters only store state and invalidate the affected
 * box. Closing and tray quitting ask for confirmation while the app is busy, then end the host
 * session before destroying the window.
 */
#include "ui/main/main_window_win.h"

#include <windowsx.h>
#include <commctrl.h>

#include <algorithm>

#include "base/version.h"
#include "base/win/handle.h"
#include "base/win/wide.h"
#include "ui/main/texts.h"
#include "win/brand.h"
#include "win/draw.h"
#include "win/menu.h"
#include "win/theme.h"
#include "win/window.h"

namespace quillmoor::ui {
namespace {

using win::FontRole;
using win::ThemeFont;

constexpr DWORD kMainStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr UINT kOneLine = DT_SINGLELINE | DT_VCENTER | DT_LEFT;
constexpr UINT kWrapped = DT_WORDBREAK | DT_LEFT;
constexpr int kTrayOpen = 1, kTrayQuit = 2;

// A layout box at the current DPI.
RECT R(const Box& b) {
  // Layout boxes are in 96-DPI units, and each edge is scaled separately.
  return {win::Scale(b.left), win::Scale(b.top), win::Scale(b.right), win::Scale(b.bottom)};
}

void Say(HDC dc, std::string_view s, const Box& b, FontRole font, win::Color color, UINT format) {
  win::Text(dc, s, R(b), ThemeFont(font), color, format);
}

void SetFont(HWND control, FontRole role) {
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(ThemeFont(role)), TRUE);
}

HWND Edit(HWND parent, int id, FontRole font, std::string_view cue) {
  // Created at a placeholder 10 × 10 size, which layout replaces. If creation fails, null is
  // returned before any font or cue is set.
  HWND edit = win::Control(parent, "EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 0, 10, 10, id);
  if (!edit) return nullptr;
  SetFont(edit, font);
  const std::wstring w = win::Str(cue);
  // TRUE keeps the cue banner visible while the field has focus.
  SendMessageW(edit, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(w.c_str()));
  return edit;
}

bool BrandLogoIsOwn() {
  // A logo counts as the brand's own only when its bytes differ from the default logo's.
  // paintQuick requires this before drawing it wide.
  return !std::ranges::equal(win::brand::BrandLogo(), win::brand::DefaultLogo());
}

// Indexed by page number 0..2, the same index as NavItem rows and pages_.
constexpr std::string_view kNavGlyphs[3] = {"\xEE\xA2\xAB", "\xEE\x9F\xB4", "\xEE\x9C\x93"};
constexpr std::string_view kNavLabels[3] = {text::kNavSupport, text::kNavDevices,
                                            text::kNavSettings};

}  // namespace

// Until the client reports, the ID box shows the no-ID text and the status shows the connecting
// text in the muted colour.
MainWindow::MainWindow(bool agent, bool quick)
    : agent_(agent),
      quick_(quick),
      lay_(LayoutFor(quick)),
      id_text_(text::kNoID),
      status_text_(text::kConnecting),
      status_color_(win::kMuted) {}

MainWindow::~MainWindow() {
  RemoveTray();
  // IsWindow skips a window already destroyed, for example by quit.
  if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

bool MainWindow::Create(const std::string& title) {
  win::RegisterClass(text::kMainClass, win::AppIcon(), nullptr);
  // Every message reaches handle through the captured this, so the object must outlive the window.
  // The destructor destroys the window first.
  hwnd_ = win::CreateWindow(0, text::kMainClass, title, kMainStyle, 160, 100, 980, 660, nullptr,
                            nullptr, [this](HWND w, UINT m, WPARAM wp, LPARAM lp) {
                              return handle(w, m, wp, lp);
                            });
  return hwnd_ != nullptr;
}

void MainWindow::build() {
  const win::Color box = win::kIdBox;
  btn_copy_id_ = win::makeButton(hwnd_, "\xEE\xA3\x88", kIdCopyID, win::btnStyle::kIcon, box);
  btn_new_pw_ = win::makeButton(hwnd_, "\xEE\x9C\xAC", kIdNewPassword, win::btnStyle::kIcon, box);
  btn_copy_pw_ = win::makeButton(hwnd_, "\xEE\xA3\x88", kIdCopyPassword, win::btnStyle::kIcon, box);
  pages_[0] = {btn_copy_id_, btn_new_pw_, btn_copy_pw_};
  // The three ID-box buttons form page 0 in both modes. Quick mode creates no other control.
  if (quick_) return;

  const win::Color white = win::kSurface;
  edt_remote_ = Edit(hwnd_, kIdPartner, FontRole::kField, text::kPartnerCue);
  btn_connect_ = win::makeButton(hwnd_, text::kConnect, kIdConnect, win::btnStyle::kPrimary, white);
  chk_easy_ = win::Control(hwnd_, "BUTTON", text::kEasyCheck, BS_AUTOCHECKBOX | WS_TABSTOP, 0, 0,
                           0, 10, 10, kIdEasy);
  SetFont(chk_easy_, FontRole::kDefault);
  lnk_install_ = win::makeButton(hwnd_, text::kInstallLink, kIdInstall, win::btnStyle::kLink, white);
  // Page 0 gains the support controls, so page switches show and hide them together with the ID
  // buttons.
  pages_[0].insert(pages_[0].end(), {edt_remote_, btn_connect_, chk_easy_, lnk_install_});

  HWND list = win::Control(hwnd_, "LISTBOX", "",
                           LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT |
                               WS_VSCROLL | WS_TABSTOP,
                           0, 0, 0, 10, 10, kIdDevList);
  // The item height is set to scaled 52 here, and WM_MEASUREITEM answers the same value.
  SendMessageW(list, LB_SETITEMHEIGHT, 0, win::Scale(52));
  pages_[1] = {
      win::makeButton(hwnd_, text::kConnect, kIdDevConnect, win::btnStyle::kPrimary, white),
      win::makeButton(hwnd_, text::kEdit, kIdDevEdit, win::btnStyle::kSecondary, white),
      win::makeButton(hwnd_, text::kRemove, kIdDevRemove, win::btnStyle::kSecondary, white),
      Edit(hwnd_, kIdSearch, FontRole::kDefault, text::kSearchCue),
      list,
  };
  pages_[2] = {
      win::makeButton(hwnd_, text::kActivate, kIdSetEasy, win::btnStyle::kSecondary, white),
      win::makeButton(hwnd_, text::kInstall, kIdSetInstall, win::btnStyle::kSecondary, white),
      win::makeButton(hwnd_, text::kRestartAdmin, kIdSetAdmin, win::btnStyle::kSecondary, white),
  };
  setPage(0);
}

HWND MainWindow::place(HWND control, const Box& box) {
  // Null handles, such as the full-mode controls in quick mode, are skipped.
  if (!control) return nullptr;
  const RECT r = R(box);
  SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  return control;
}

void MainWindow::layout() {
  RECT frame{0, 0, win::Scale(lay_.client_w), win::Scale(lay_.client_h)};
  // Grows the scaled client size to the frame that this style needs, so the client area matches
  // the layout exactly. SWP_NOMOVE keeps the position.
  AdjustWindowRectEx(&frame, kMainStyle, FALSE, 0);
  SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  place(btn_copy_id_, lay_.copy_id);
  place(btn_new_pw_, lay_.new_password);
  place(btn_copy_pw_, lay_.copy_password);
  place(edt_remote_, lay_.partner);
  place(btn_connect_, lay_.connect);
  place(chk_easy_, lay_.easy);
  place(lnk_install_, lay_.install);
  // The devices and settings pages place their controls when they fill them;
  // until then those take no room.
  for (int p : {1, 2}) {
    for (HWND c : pages_[p]) place(c, Box{});
  }
}

void MainWindow::setPage(int page) {
  page_ = page;
  for (int p = 0; p < 3; ++p) {
    // Only the chosen page's controls are shown. The full invalidation redraws the sidebar
    // highlight and the page content.
    for (HWND c : pages_[p]) ShowWindow(c, p == page ? SW_SHOW : SW_HIDE);
  }
  // Focus moves to the partner field only on the support page, and only where that field exists.
  if (page == 0 && edt_remote_) SetFocus(edt_remote_);
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void MainWindow::show() {
  ShowWindow(hwnd_, SW_SHOW);
  // SW_RESTORE after SW_SHOW also brings back a minimised window.
  ShowWindow(hwnd_, SW_RESTORE);
  SetForegroundWindow(hwnd_);
}

void MainWindow::quit() {
  // Technician connections close before the window goes. Its WM_DESTROY then posts the quit
  // message.
  if (technician_) technician_->closeAll();
  DestroyWindow(hwnd_);
}

void MainWindow::repaint(const Box& box) {
  const RECT r = R(box);
  InvalidateRect(hwnd_, &r, FALSE);
}

void MainWindow::setStatus(const std::string& s, win::Color color) {
  status_text_ = s;
  status_color_ = color;
  repaint(lay_.status_band);
}

void MainWindow::invalidateIDBox() { repaint(lay_.id_box); }

void MainWindow::SetApp(app::App* a, std::shared_ptr<platform::Clipboard> clipboard) {
  app_ = a;
  clipboard_ = std::move(clipboard);
  // Requires a non-null app, because its password is read at once and split for display.
  pw_text_ = ShowPassword(a->Password());
  invalidateIDBox();
}

void MainWindow::SetTray(std::unique_ptr<win::Tray> tray) { tray_ = std::move(tray); }

void MainWindow::RemoveTray() {
  if (tray_) tray_->Remove();
  // A second call finds tray_ empty and does nothing.
  tray_.reset();
}

std::optional<LRESULT> MainWindow::handle(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (win::HandleInvoke(m)) return 0;
  if (m == win::Tray::TaskbarCreatedMessage() && tray_) {
    tray_->Add();  // a new taskbar knows no icons
    return 0;
  }
  switch (m) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      win::Paint(w, [this](HDC dc, const PAINTSTRUCT&) { paint(dc); });
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased, because paint fills the whole client area itself.
      return 1;
    case WM_CLOSE:
      onClose();
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lp) == HTCLIENT) {
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(w, &p);
        // Client pixels are converted back to 96-DPI units before NavAt. If Scale(96) is 144, x
        // 330 maps to 220, the sidebar edge, so no hand cursor is shown.
        if (NavAt(quick_, p.x * 96 / win::Scale(96), p.y * 96 / win::Scale(96)) >= 0) {
          SetCursor(LoadCursorW(nullptr, IDC_HAND));
          return TRUE;
        }
      }
      return std::nullopt;
    case WM_MOUSEMOVE:
      onMouseMove(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      return 0;
    case WM_MOUSELEAVE:
      nav_hover_ = -1;
      // The box covers every nav row, since item 2 ends at x 208 and y 234.
      repaint({0, 0, 220, 300});
      return 0;
    case WM_LBUTTONUP: {
      const int item = NavAt(quick_, GET_X_LPARAM(lp) * 96 / win::Scale(96),
                             GET_Y_LPARAM(lp) * 96 / win::Scale(96));
      // A click on the current page's item changes nothing.
      if (item >= 0 && item != page_) setPage(item);
      return 0;
    }
    case WM_DRAWITEM:
      win::drawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
      return TRUE;
    case WM_MEASUREITEM:
      reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = win::Scale(52);
      return TRUE;
    case WM_COMMAND:
      command(LOWORD(wp), HIWORD(wp));
      return 0;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      SetBkMode(reinterpret_cast<HDC>(wp), TRANSPARENT);
      SetTextColor(reinterpret_cast<HDC>(wp), win::kText);
      // Controls draw text in the theme colour with no background of their own, over the shared
      // control brush.
      return reinterpret_cast<LRESULT>(win::ControlBrush());
    case WM_DPICHANGED:
      // Re-initialises the theme for the window, then re-lays out and repaints everything. layout
      // sizes the frame itself rather than using the rectangle in lp.
      win::initTheme(w);
      layout();
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case kTrayMessage:
      // The tray icon's mouse event arrives in lp's low word. Right click or context menu opens
      // the menu, and a left click or double click shows the window.
      switch (LOWORD(lp)) {
        case WM_CONTEXTMENU:
        case WM_RBUTTONUP:
          trayMenu();
          break;
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
          show();
          break;
      }
      return 0;
    case WM_TIMER:
      if (wp == kReadyAgainTimer) onReadyAgain();
      // kPollTimer: the devices page's status poll runs here once that page is filled.
      if (wp == kPollTimer && tray_ && !tray_->Shown()) tray_->Add();
      return 0;
    case kShowRequest:
      show();
      return 0;
    case kCloseIfIdle:
      // Closes only outside agent mode and with no busy session. A null app counts as idle.
      if (!agent_ && (!app_ || !app_->Busy())) DestroyWindow(w);
      return 0;
  }
  return std::nullopt;
}

void MainWindow::command(int id, int) {
  switch (id) {
    case kIdCopyID:
    case kIdCopyPassword:
      copyCredentials();
      break;
    case kIdNewPassword:
      newPassword();
      break;
    case kIdConnect:
      // Does nothing without a technician. Otherwise it connects to the partner field's text.
      if (technician_) technician_->connect(win::GetText(edt_remote_));
      break;
  }
}

void MainWindow::onClose() {
  if (tray_ && tray_->Shown()) {  // with no icon a hidden window could not come back
    ShowWindow(hwnd_, SW_HIDE);
    return;
  }
  // With a busy session the user must confirm. No leaves everything running, and yes ends the host
  // session before quitting.
  if (app_ && app_->Busy()) {
    if (win::MessageBox(hwnd_, text::kCloseBusy, text::kProduct, MB_YESNO | MB_ICONQUESTION) !=
        IDYES) {
      return;
    }
    app_->EndHostSession();
  }
  quit();
}

void MainWindow::trayMenu() {
  POINT p;
  GetCursorPos(&p);
  // The window comes to the foreground before the popup, so the menu closes when focus moves
  // elsewhere.
  SetForegroundWindow(hwnd_);
  std::vector<win::MenuItem> items = {{.ID = kTrayOpen, .Text = std::string(text::kTrayOpen)}};
  // Agent mode offers only Open, so an agent cannot be quit from the tray.
  if (!agent_) {
    items.push_back({.Separator = true});
    items.push_back({.ID = kTrayQuit, .Text = std::string(text::kTrayQuit)});
  }
  switch (win::PopupMenu(hwnd_, p.x, p.y, items)) {
    case kTrayOpen:
      show();
      break;
    case kTrayQuit:
      if (app_ && app_->Busy()) {
        if (win::MessageBox(hwnd_, text::kQuitBusy, text::kProduct, MB_YESNO | MB_ICONQUESTION) !=
            IDYES) {
          return;
        }
        app_->EndHostSession();
      }
      quit();
      break;
  }
}

void MainWindow::onMouseMove(int x, int y) {
  const int item = NavAt(quick_, x * 96 / win::Scale(96), y * 96 / win::Scale(96));
  // Only a change of hovered item re-arms leave tracking and repaints. Movement inside one item
  // does neither.
  if (item == nav_hover_) return;
  nav_hover_ = item;
  TRACKMOUSEEVENT track{.cbSize = sizeof(TRACKMOUSEEVENT), .dwFlags = TME_LEAVE,
                        .hwndTrack = hwnd_, .dwHoverTime = 0};
  TrackMouseEvent(&track);
  repaint({0, 0, 220, 300});
}

void MainWindow::paint(HDC target) {
  // Drawn whole into a back buffer and copied at once, so nothing flickers.
  RECT client;
  GetClientRect(hwnd_, &client);
  const base::win::MemDC dc(CreateCompatibleDC(target));
  const base::win::UniqueBitmap bitmap(
      CreateCompatibleBitmap(target, std::max(1L, client.right), std::max(1L, client.bottom)));
  if (!dc || !bitmap) return;
  const HGDIOBJ old = SelectObject(dc.get(), bitmap.get());
  win::Fill(dc.get(), client, win::kSurface);
  if (quick_) {
    paintQuick(dc.get());
  } else {
    paintSidebar(dc.get());
    // Only the support page has painted content. Pages 1 and 2 show just their controls.
    if (page_ == 0) paintSupport(dc.get());
    paintStatus(dc.get());
  }
  BitBlt(target, 0, 0, client.right, client.bottom, dc.get(), 0, 0, SRCCOPY);
  SelectObject(dc.get(), old);
}

void MainWindow::paintQuick(HDC dc) {
  namespace brand = win::brand;
  const int w = lay_.client_w;
  // The wide logo is used only when the brand has its own logo and it is wide. Otherwise the
  // square mark is drawn beside the name and subtitle.
  if (BrandLogoIsOwn() && brand::Wide()) {
    const brand::Size s = brand::LogoSize();
    win::drawPNG(dc, brand::BrandLogo(), R(QuickLogoBox(s.w, s.h)), win::kSurface);
    Say(dc, text::kRemoteSupport, {24, 80, w - 24, 104}, FontRole::kDefault, win::kMuted, kOneLine);
  } else {
    win::drawBrandMark(dc, R({24, 24, 96, 96}));
    Say(dc, brand::kName, {112, 28, 436, 62}, FontRole::kTitle, win::kText, kOneLine);
    Say(dc, text::kRemoteSupport, {112, 62, 436, 88}, FontRole::kDefault, win::kMuted, kOneLine);
  }
  // A 3-pixel brand-coloured rule at y 116..119 ends the header.
  win::Fill(dc, R({0, 116, w, 119}), win::brandColor());
  Say(dc, text::kAllowRemote, {24, 122, 436, 148}, FontRole::kSemibold, win::kText, kOneLine);
  paintIDBox(dc);
  Say(dc, text::kQuickNote, {24, 352, 436, 400}, FontRole::kSmall, win::kMuted, kWrapped);
  paintStatus(dc);
  const Box& band = lay_.status_band;
  // The version is right-aligned in the band's last 120 pixels. The status text stops at
  // text_right (350 of 460), so the two cannot overlap.
  Say(dc, std::string(text::kProduct) + " " + base::kProgramVersion,
      {band.right - 120, band.top, band.right - 16, band.bottom}, FontRole::kSmall, win::kMuted,
      DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
}

void MainWindow::paintSidebar(HDC dc) {
  const Box& side = lay_.sidebar;
  win::Fill(dc, R(side), win::kSidebar);
  win::drawPNG(dc, win::brand::DefaultLogo(), R({20, 22, 56, 58}), win::kSidebar);
  Say(dc, text::kProduct, {66, 20, 212, 60}, FontRole::kTitle, win::kSurface, kOneLine);
  win::Fill(dc, R({16, 76, 204, 77}), win::kSidebarDivider);
  for (int i = 0; i < 3; ++i) {
    const Box item = NavItem(i);
    // The selected item keeps its fill even when hovered. Its label takes the surface colour only
    // when selected.
    if (i == page_) {
      win::RoundRect(dc, R(item), win::Scale(10), win::kSidebarSelected, win::kNoBorder);
    } else if (i == nav_hover_) {
      win::RoundRect(dc, R(item), win::Scale(10), win::kSidebarHover, win::kNoBorder);
    }
    const win::Color color = i == page_ ? win::kSurface : win::kSidebarText;
    win::Glyph(dc, kNavGlyphs[i], R({item.left + 12, item.top, item.left + 40, item.bottom}),
               ThemeFont(FontRole::kGlyph), color);
    Say(dc, kNavLabels[i], {item.left + 48, item.top, item.right, item.bottom},
        FontRole::kSidebarLabel, color, kOneLine);
  }
  // Before SetApp, app_ is null and the footer has no administrator line.
  Say(dc, SidebarFooter(agent_, app_ && app_->Elevated),
      {24, side.bottom - 64, 208, side.bottom - 16}, FontRole::kSmall, win::kSidebarText, kWrapped);
}

void MainWindow::paintSupport(HDC dc) {
  const int l = lay_.content_left, w = lay_.client_w;
  // The support card fills the content area inside 32-pixel margins. A 1-pixel rule at l + 390
  // separates the ID box from the connect column.
  win::RoundRect(dc, R({l + 32, 32, w - 32, 312}), win::Scale(16), win::kSurface, win::kBorder);
  Say(dc, text::kAllowRemote, {l + 56, 56, l + 380, 92}, FontRole::kSection, win::kText, kOneLine);
  paintIDBox(dc);
  win::Fill(dc, R({l + 390, 56, l + 391, 288}), win::kBorder);
  Say(dc, text::kControlRemote, {l + 414, 56, w - 48, 92}, FontRole::kSection, win::kText,
      kOneLine);
  Say(dc, text::kPartnerLabel, {l + 414, 112, w - 48, 132}, FontRole::kSmall, win::kMuted, kOneLine);
  Say(dc, text::kPasswordLater, {l + 414, 240, w - 48, 284}, FontRole::kSmall, win::kMuted,
      kWrapped);
  Say(dc, text::kEasyNote, {l + 54, 368, w - 40, 404}, FontRole::kSmall, win::kMuted, kWrapped);
}

void MainWindow::paintIDBox(HDC dc) {
  const Box& b = lay_.id_box;
  win::RoundRect(dc, R(b), win::Scale(16), win::kIdBox, win::kNoBorder);
  Say(dc, text::kYourID, {b.left + 20, b.top + 14, b.right - 20, b.top + 34}, FontRole::kSmall,
      win::kMuted, kOneLine);
  // The ID stops at right − 56, clear of the copy-ID button at right − 48. The password stops at
  // right − 96, clear of both buttons, which begin at right − 88.
  Say(dc, id_text_, {b.left + 20, b.top + 32, b.right - 56, b.top + 72}, FontRole::kIdNumber,
      win::kText, kOneLine);
  win::Fill(dc, R({b.left + 20, b.top + 90, b.right - 20, b.top + 91}), win::kBorder);
  Say(dc, text::kPassword, {b.left + 20, b.top + 104, b.right - 20, b.top + 124}, FontRole::kSmall,
      win::kMuted, kOneLine);
  Say(dc, pw_text_, {b.left + 20, b.top + 122, b.right - 96, b.top + 160}, FontRole::kPassword,
      win::kText, kOneLine);
}

void MainWindow::paintStatus(HDC dc) {
  const Box& band = lay_.status_band;
  win::Fill(dc, R(band), win::kSurface);
  win::Fill(dc, R({band.left, band.top, band.right, band.top + 1}), win::kBorder);
  // The 4-pixel dot is centred 20 below the band top, the middle of the 40-pixel band.
  win::Circle(dc, win::Scale(lay_.dot_x), win::Scale(band.top + 20), win::Scale(4), status_color_);
  // Long status text is cut with an ellipsis at text_right instead of wrapping.
  Say(dc, status_text_, {lay_.text_left, band.top, lay_.text_right, band.bottom}, FontRole::kSmall,
      win::kText, kOneLine | DT_END_ELLIPSIS);
}

}  // namespace quillmoor::ui
