/*
 * Opens, draws and drives each viewer window and routes the technician's input to the remote
 * session. open creates the window and its toolbar buttons, starts the session viewer with
 * callbacks() and registers the window in viewerTable(). The callbacks run on session tasks: they
 * store pointer, stats and info under mu_ and pass all other work to the UI thread through onUI,
 * holding the window only weakly. Mouse messages are mapped into remote coordinates, and keys
 * reach the front viewer through the low-level hook. Closing runs endSession, then Close, then
 * OnClose, then remoteClosed, then DestroyWindow, then onDestroy, which hands the viewer to the
 * background closer.
 */
#include <windowsx.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "app/app.h"
#include "app/book.h"
#include "base/background_closer.h"
#include "base/win/handle.h"
#include "proto/device_id.h"
#include "ui/main/main_window_win.h"
#include "ui/main/texts.h"
#include "ui/viewer/prompt.h"
#include "ui/viewer/texts.h"
#include "ui/viewer/viewer_window_win.h"
#include "win/draw.h"
#include "win/theme.h"
#include "win/window.h"

namespace quillmoor::ui {
namespace {

constexpr char kClass[] = "QuillmoorViewer";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// After a local mouse move inside the image, the painted remote cursor is hidden for this long, so
// the painted cursor and the system cursor are not both drawn.
constexpr auto kLocalMouseHidesCursor = base::milliseconds(400);

// The system cursor for a remote cursor shape.
HCURSOR CursorFor(int shape) {
  // Indexed by the remote shape number: 1 gives IDC_IBEAM and 11 gives IDC_NO, while -1 or 12 fall
  // back to the arrow.
  static const LPCWSTR kShapes[] = {IDC_ARROW,  IDC_IBEAM,  IDC_HAND,     IDC_WAIT,
                                    IDC_APPSTARTING, IDC_CROSS, IDC_SIZEWE, IDC_SIZENS,
                                    IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZEALL, IDC_NO};
  const bool known = shape >= 0 && shape < static_cast<int>(std::size(kShapes));
  return LoadCursorW(nullptr, known ? kShapes[shape] : IDC_ARROW);
}


}  // namespace

// The map holds a shared_ptr to each window, so a window object lives at least until onDestroy
// erases its handle.
std::map<HWND, std::shared_ptr<viewerWindow>>& viewerTable() {
  static std::map<HWND, std::shared_ptr<viewerWindow>> open;
  return open;
}

bool viewerWindow::open() {
  win::RegisterClass(kClass, win::AppIcon(), nullptr);
  // The window takes four fifths of the primary screen and is centred: on a 1920×1080 screen it is
  // 1536×864 at (192,108).
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  const int w = sw * 4 / 5, h = sh * 4 / 5;
  // The window procedure's lambda holds this strong reference, so the object outlives every
  // message sent to its window.
  auto self = shared_from_this();
  hwnd_ = win::CreateWindow(WS_EX_ACCEPTFILES, kClass, ViewerTitle(peer_, name_), kStyle,
                            (sw - w) / 2, (sh - h) / 2, w, h, nullptr, nullptr,
                            [self](HWND hw, UINT m, WPARAM wp, LPARAM lp) {
                              return self->handle(hw, m, wp, lp);
                            });
  if (!hwnd_) return false;
  // The entry is made before the session starts because remoteClosed ignores windows missing from
  // the table, and the keyboard hook finds windows through it.
  viewerTable()[hwnd_] = self;
  for (UINT m : std::initializer_list<UINT>{WM_DROPFILES, WM_COPYDATA, 0x49}) {
    win::AllowMessage(hwnd_, m);
  }
  // ToolbarBoxes() and kToolbar are read with the same index, so the two lists must keep the same
  // length and order.
  const std::vector<Box> boxes = ToolbarBoxes();
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    HWND button = win::Control(hwnd_, "BUTTON", kToolbar[i].text, BS_PUSHBUTTON, 0, b.left, b.top,
                               b.width(), b.height(), kToolbar[i].id);
    SendMessageW(button, WM_SETFONT,
                 reinterpret_cast<WPARAM>(win::ThemeFont(win::FontRole::kDefault)), FALSE);
    buttons_.push_back(button);
  }
  // Only the connection moves into the viewer; the rest of session_ stays in place.
  auto viewer = session::NewViewer(std::move(session_.Conn), callbacks());
  if (!viewer) {
    win::MessageBox(nullptr, StartFailedText(viewer.error().Text()), text::kProduct,
                    MB_OK | MB_ICONERROR);
    // Setting closing_ hides this window from viewerFor. DestroyWindow runs onDestroy, which
    // erases the table entry; with v_ still null, ViewerClosed is not called.
    closing_ = true;
    DestroyWindow(hwnd_);
    return false;
  }
  v_ = std::move(*viewer);
  // This is paired with ViewerClosed in onDestroy, which runs only when v_ was set.
  if (shared_.app) shared_.app->ViewerOpened();
  win::Show(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  // The hook is installed now that the table has at least one entry.
  updateKeyboardHook();
  return true;
}

// The callbacks run on the session's tasks and may outlive the window: they hold
// it weakly, and hand everything but the locked fields to the UI thread.
session::ViewerCallbacks viewerWindow::callbacks() {
  const std::weak_ptr<viewerWindow> weak = weak_from_this();
  // ui locks the weak reference once here; onUI checks again on the UI thread, and also checks
  // gone_, before running fn.
  const auto ui = [weak](std::function<void(viewerWindow&)> fn) {
    if (auto self = weak.lock()) self->onUI(std::move(fn));
  };
  session::ViewerCallbacks cb;
  cb.OnInfo = [ui](const session::Ctrl& c) {
    ui([c](viewerWindow& w) {
      // A Ctrl that has Info or screens replaces info_ and screen_. Otherwise, a non-empty Reason
      // is shown as a message. The toolbar is repainted in every case.
      if (c.Info || !c.Screens.empty()) {
        {
          std::lock_guard lock(w.mu_);
          w.info_ = c;
          w.screen_ = static_cast<int>(c.Screen);
        }
        if (c.Info) app::AddressBook().Touch(w.id_, c.Info->Host);
      } else if (!c.Reason.empty()) {
        w.alert(c.Reason, MB_ICONINFORMATION);
      }
      w.invalidateToolbar();
    });
  };
  cb.OnFrame = [ui](const std::vector<codec::Rect>& rects, bool resized) {
    ui([rects, resized](viewerWindow& w) { w.onFrame(rects, resized); });
  };
  // A pointer equal to the stored one is dropped here without a trip to the UI thread. The
  // replaced pointer is passed along so that the old area can be repainted.
  cb.OnPointer = [weak](const session::Pointer& p) {
    const auto self = weak.lock();
    if (!self) return;
    session::Pointer before;
    {
      std::lock_guard lock(self->mu_);
      if (self->pointer_ == p) return;
      before = std::exchange(self->pointer_, p);
    }
    self->onUI([before, p](viewerWindow& w) { w.pointerChanged(before, p); });
  };
  // Only the repaint needs the UI thread; the stats themselves are stored under mu_ right away.
  cb.OnStats = [weak](const session::Stats& s) {
    const auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mu_);
      self->stats_ = s;
    }
    self->onUI([](viewerWindow& w) { w.invalidateToolbar(); });
  };
  cb.OnClose = [ui](const std::string& reason) {
    ui([reason](viewerWindow& w) { w.remoteClosed(reason); });
  };
  cb.OnNotice = [ui](const std::string& text) {
    ui([text](viewerWindow& w) { w.alert(text, MB_ICONINFORMATION); });
  };
  cb.OnChat = [ui](const std::string& text) {
    ui([text](viewerWindow& w) {
      if (chatWindow* chat = w.openChatWindow()) chat->add(text::kChatRemote, text);
    });
  };
  cb.OnRebooting = [ui] {
    ui([](viewerWindow& w) {
      w.rebooting_ = true;
      bool installed;
      {
        std::lock_guard lock(w.mu_);
        installed = w.info_.Installed;
      }
      // Which text is shown depends on info_.Installed. paint draws it as a band at the bottom of
      // the window until something clears wait_text_.
      w.wait_text_ = std::string(installed ? text::kRebootingService : text::kRebooting);
      InvalidateRect(w.hwnd_, nullptr, FALSE);
    });
  };
  return cb;
}

ViewRect viewerWindow::view() const {
  RECT client;
  GetClientRect(hwnd_, &client);
  // remote_w_ and remote_h_ stay 0 until the first resized frame sets them.
  return viewRect(client.right, client.bottom, remote_w_, remote_h_);
}

// On a resize, the new size is read from the frame and the whole window is repainted. Otherwise,
// the dirty rectangles are merged into one bounding box: (10,10,20,20) and (100,5,110,15) give
// (10,5,110,20).
void viewerWindow::onFrame(const std::vector<codec::Rect>& rects, bool resized) {
  if (resized) {
    v_->WithFrame([this](base::ByteSpan, int w, int h) {
      remote_w_ = w;
      remote_h_ = h;
    });
    InvalidateRect(hwnd_, nullptr, FALSE);
    return;
  }
  if (rects.empty()) return;
  Box u{rects[0].min_x, rects[0].min_y, rects[0].max_x, rects[0].max_y};
  for (const codec::Rect& r : rects) {
    u = {std::min(u.left, r.min_x), std::min(u.top, r.min_y), std::max(u.right, r.max_x),
         std::max(u.bottom, r.max_y)};
  }
  // An empty or inverted box causes no repaint.
  if (u.width() <= 0 || u.height() <= 0) return;
  const Box dirty = FrameRepaint(view(), remote_w_, remote_h_, u);
  if (dirty.width() > 0) invalidate(dirty);
}

void viewerWindow::pointerChanged(const session::Pointer& before, const session::Pointer& now) {
  const ViewRect v = view();
  if (!v.ready) return;
  // Both the old and the new cursor areas are repainted, so no copy of the painted cursor is left
  // behind.
  invalidate(PointerRepaint(v, before));
  invalidate(PointerRepaint(v, now));
  if (inside_ && before.Shape != now.Shape) {
    // When the shape changes while the mouse is inside, the posted WM_SETCURSOR updates the system
    // cursor without waiting for the mouse to move.
    PostMessageW(hwnd_, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd_), HTCLIENT);
  }
}

// Paints into a memory bitmap the size of the client area, clipped to the dirty rectangle, then
// copies only that rectangle to the screen.
void viewerWindow::paint(HDC target, const PAINTSTRUCT& ps) {
  RECT client;
  GetClientRect(hwnd_, &client);
  const base::win::MemDC dc(CreateCompatibleDC(target));
  const base::win::UniqueBitmap bitmap(
      CreateCompatibleBitmap(target, std::max(1L, client.right), std::max(1L, client.bottom)));
  if (!dc || !bitmap) return;
  const HGDIOBJ old = SelectObject(dc.get(), bitmap.get());
  const RECT& dirty = ps.rcPaint;
  IntersectClipRect(dc.get(), dirty.left, dirty.top, dirty.right, dirty.bottom);
  // From the top down, the layout is: the tab strip from 0 to kTabStripH, the toolbar up to
  // kViewTop, and the view below.
  if (dirty.top < kTabStripH) {
    // One tab for now: the strip with this session's label.
    win::Fill(dc.get(), {0, 0, client.right, kTabStripH}, win::kSidebar);
    win::Text(dc.get(), peer_, {12, 0, client.right - 12, kTabStripH},
              win::ThemeFont(win::FontRole::kSmall), win::kSurface,
              DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
  }
  if (dirty.top < kViewTop && dirty.bottom > kTabStripH) paintToolbar(dc.get(), client);
  const ViewRect v = view();
  if (v.ready) {
    paintImage(dc.get(), v);
    paintCursor(dc.get(), v);
  } else {
    win::Fill(dc.get(), RectOf(v.image), win::kDarkBackdrop);
    win::Text(dc.get(), WaitingForImage(peer_), RectOf(v.image), win::ThemeFont(win::FontRole::kDefault),
              win::Hex(0xC8D0D8), DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  }
  // The wait band covers the bottom 64 pixels and is drawn over the image.
  if (!wait_text_.empty()) {
    const RECT band{0, client.bottom - 64, client.right, client.bottom};
    win::Fill(dc.get(), band, win::kAccent);
    win::Text(dc.get(), wait_text_, band, win::ThemeFont(win::FontRole::kSemibold), win::kSurface,
              DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  }
  BitBlt(target, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top,
         dc.get(), dirty.left, dirty.top, SRCCOPY);
  // The original bitmap is selected back before dc and bitmap are destroyed.
  SelectObject(dc.get(), old);
}

void viewerWindow::paintToolbar(HDC dc, const RECT& client) {
  win::Fill(dc, {0, kTabStripH, client.right, kViewTop}, win::kLightPanel);
  std::string line;
  {
    std::lock_guard lock(mu_);
    // stats_ and info_ are written by session tasks, so the line is built under mu_.
    line = ViewerStatusLine(path_, stats_, info_.Version, "");
  }
  const Box last = ToolbarBoxes().back();
  // The status text starts 12 pixels right of the last toolbar button and is right-aligned, cut
  // with an ellipsis when space runs short.
  win::Text(dc, line, {last.right + 12, kTabStripH, client.right - 12, kViewTop},
            win::ThemeFont(win::FontRole::kSmall), win::kMuted,
            DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_END_ELLIPSIS);
}

void viewerWindow::paintImage(HDC dc, const ViewRect& v) {
  RECT client;
  GetClientRect(hwnd_, &client);
  const Box& i = v.image;
  // These four fills paint the dark bands above, below, left and right of the fitted image.
  win::Fill(dc, {0, kViewTop, client.right, i.top}, win::kDarkBackdrop);
  win::Fill(dc, {0, i.bottom, client.right, client.bottom}, win::kDarkBackdrop);
  win::Fill(dc, {0, i.top, i.left, i.bottom}, win::kDarkBackdrop);
  win::Fill(dc, {i.right, i.top, client.right, i.bottom}, win::kDarkBackdrop);
  v_->WithFrame([&](base::ByteSpan pix, int w, int h) {
    // The fourth argument tells DrawBGRA whether the fitted width is smaller than the frame's
    // width.
    win::DrawBGRA(dc, pix, w, h, i.width() < w, RectOf(i));
  });
}

void viewerWindow::paintCursor(HDC dc, const ViewRect& v) {
  session::Pointer p;
  {
    std::lock_guard lock(mu_);
    p = pointer_;
  }
  if (!p.Visible) return;
  if (inside_ && base::Now() - last_local_move_ < kLocalMouseHidesCursor) return;
  const ClientPoint at = PointerAt(v, p);
  DrawIconEx(dc, at.x, at.y, CursorFor(p.Shape), 0, 0, 0, nullptr, DI_NORMAL);
}

void viewerWindow::alert(const std::string& text, UINT icon) {
  win::MessageBox(hwnd_, text, text::kProduct, MB_OK | icon);
}

void viewerWindow::remoteClosed(const std::string& reason) {
  // The table check makes the handler act once: after DestroyWindow the handle has left the table.
  if (!viewerTable().contains(hwnd_)) return;
  releaseAllKeys();
  // The message is shown only when the remote ended the session; after endSession, closing_ is
  // already true.
  if (!closing_) alert(SessionEndedText(peer_, reason), MB_ICONINFORMATION);
  DestroyWindow(hwnd_);
  // The main window's status is reset only when this was the last viewer and the application is
  // not busy.
  if (viewerTable().empty() && !(shared_.app && shared_.app->Busy()) && shared_.main) {
    shared_.main->setStatus(std::string(text::kReadyForConnections), win::kSuccess);
  }
}

// True when the cursor is on the title bar or border. GetClientRect returns client coordinates, so
// the client area is mapped to screen coordinates before the comparison.
bool viewerWindow::cursorOnFrame() const {
  POINT p;
  RECT frame, client;
  if (!GetCursorPos(&p) || !GetWindowRect(hwnd_, &frame) || !GetClientRect(hwnd_, &client)) {
    return false;
  }
  MapWindowPoints(hwnd_, nullptr, reinterpret_cast<POINT*>(&client), 2);
  return PtInRect(&frame, p) && !PtInRect(&client, p);
}

void viewerWindow::onDestroy() {
  // Erasing the entry before updateKeyboardHook lets the hook be removed when the last viewer
  // goes. gone_ stops UI work that is still pending for this window.
  viewerTable().erase(hwnd_);
  gone_ = true;
  updateKeyboardHook();
  if (chat_ && chat_->alive()) DestroyWindow(chat_->hwnd());
  if (v_) {
    if (shared_.app) shared_.app->ViewerClosed();
    // The viewer is ended off the UI thread, by the background closer.
    shared_.closer->Dispose(std::move(v_));
  }
}

void viewerWindow::onMouse(UINT m, WPARAM wp, LPARAM lp) {
  if (!v_) return;
  const int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
  const RemotePoint p = toRemote(view(), x, y);
  if (m == WM_MOUSEMOVE) {
    if (!tracking_) {
      TRACKMOUSEEVENT t{.cbSize = sizeof t, .dwFlags = TME_LEAVE, .hwndTrack = hwnd_,
                        .dwHoverTime = 0};
      // TrackMouseEvent asks for a single WM_MOUSELEAVE. The leave handler clears tracking_, so
      // the next move asks again.
      tracking_ = TrackMouseEvent(&t) != FALSE;
    }
    inside_ = p.inside;
    // Moves are sent only inside the image or while a button is held, so a drag continues past the
    // image's edges.
    if (p.inside || (wp & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) {
      last_local_move_ = base::Now();
      v_->MouseMove(p.x, p.y);
    }
    return;
  }
  int button = 1;
  bool down = true;
  switch (m) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: button = 1; break;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: button = 2; break;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: button = 3; break;
    // Buttons are numbered 1 left, 2 right, 3 middle, 4 first X button and 5 second X button.
    case WM_XBUTTONDOWN: case WM_XBUTTONDBLCLK: button = HIWORD(wp) == XBUTTON2 ? 5 : 4; break;
    case WM_LBUTTONUP: button = 1; down = false; break;
    case WM_RBUTTONUP: button = 2; down = false; break;
    case WM_MBUTTONUP: button = 3; down = false; break;
    case WM_XBUTTONUP: button = HIWORD(wp) == XBUTTON2 ? 5 : 4; down = false; break;
  }
  if (down) {
    // A press outside the image is not sent. remote_btns_ counts the presses that were sent, and
    // capture keeps their releases coming even outside the window.
    if (!p.inside) return;
    ++remote_btns_;
    SetCapture(hwnd_);
    SetFocus(hwnd_);
  } else {
    // Releases otherwise always go out, even outside the image, so the remote never keeps a button
    // down. The count never drops below 0.
    if (remote_btns_ == 0 && y < kTabStripH) return;  // the tab strip's own click
    remote_btns_ = std::max(remote_btns_ - 1, 0);
    ReleaseCapture();
  }
  last_local_move_ = base::Now();
  v_->MouseButton(p.x, p.y, button, down);
}

std::optional<LRESULT> viewerWindow::handle(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_PAINT:
      win::Paint(w, [this](HDC dc, const PAINTSTRUCT& ps) { paint(dc, ps); });
      return 0;
    case WM_ERASEBKGND:
      // Returning 1 skips background erasing, because paint covers the whole client area.
      return 1;
    case WM_SIZE:
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case WM_CLOSE:
      endSession();
      return 0;
    case WM_COMMAND:
      command(LOWORD(wp));
      SetFocus(w);
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: case WM_LBUTTONUP:
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: case WM_RBUTTONUP:
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: case WM_MBUTTONUP:
      onMouse(m, wp, lp);
      return 0;
    case WM_XBUTTONDOWN: case WM_XBUTTONDBLCLK: case WM_XBUTTONUP:
      onMouse(m, wp, lp);
      // The X-button messages return TRUE, as Win32 expects from a window that handles them.
      return TRUE;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      if (v_) v_->Wheel(GET_WHEEL_DELTA_WPARAM(wp), m == WM_MOUSEHWHEEL);
      return 0;
    case WM_MOUSELEAVE:
      tracking_ = inside_ = false;
      return 0;
    case WM_SETCURSOR:
      // The remote cursor shape is shown only inside the image; elsewhere the default cursor
      // handling applies.
      if (LOWORD(lp) == HTCLIENT && inside_) {
        int shape;
        {
          std::lock_guard lock(mu_);
          shape = pointer_.Shape;
        }
        SetCursor(CursorFor(shape));
        return TRUE;
      }
      return std::nullopt;
    case WM_ACTIVATE:
      updateKeyboardHook();
      // When the window loses activation, held keys are released and the button count is cleared,
      // so nothing stays pressed on the remote.
      if (LOWORD(wp) == WA_INACTIVE) {
        releaseAllKeys();
        remote_btns_ = 0;
      }
      return std::nullopt;
    case WM_ENTERSIZEMOVE:
      // moving_ is passed to DecideKey, and keys held when a move or resize begins are released.
      moving_ = true;
      releaseAllKeys();
      return std::nullopt;
    case WM_EXITSIZEMOVE:
      moving_ = false;
      return std::nullopt;
    case WM_DESTROY:
      onDestroy();
      return 0;
  }
  return std::nullopt;
}


// The low-level keyboard hook lives while any viewer window does; a key goes to
// the viewer in front, if any.
void updateKeyboardHook() {
  // This runs on open, on activation and on destroy. The hook callback swallows a key when the
  // foreground window is a viewer whose onKey does not let it pass.
  if (viewerTable().empty()) {
    win::RemoveKeyHook();
    return;
  }
  win::InstallKeyHook([](const KBDLLHOOKSTRUCT& k, bool down) {
    const auto it = viewerTable().find(GetForegroundWindow());
    return it != viewerTable().end() && it->second->onKey(k, down);
  });
}

void openViewerAt(const ViewerShared& shared, client::Session session, std::string password,
                  HWND previous) {
  (void)previous;  // tab groups place a reconnected window where the old one was
  auto w = std::make_shared<viewerWindow>(shared, std::move(session), std::move(password));
  // The result of open is ignored; a failed start has already shown its message box.
  w->open();
}

std::vector<HWND> viewerWindows() {
  std::vector<HWND> out;
  for (const auto& [h, w] : viewerTable()) out.push_back(h);
  return out;
}

HWND viewerFor(const std::string& id) {
  for (const auto& [h, w] : viewerTable()) {
    // id is compared with the normalized id of each window.
    if (w->id() == id && !w->closing()) return h;
  }
  return nullptr;
}

void closeAllViewers() {
  // A copy: a window whose session has already ended goes at once.
  const auto open = viewerTable();
  for (const auto& [h, w] : open) w->endSession();
}

}  // namespace quillmoor::ui
