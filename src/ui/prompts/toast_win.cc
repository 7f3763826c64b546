/*
 * Win32 side of the toasts: newToast creates a topmost, non-activating popup per Toast, lists it
 * in a process-wide vector and starts a 500 ms timer that polls ToastState::Due. Clicks and timer
 * ticks reach Toast::Handle through a weak pointer. Every close unlists, destroys and restacks
 * through placeToasts, which places each window by its list index.
 */
#include <algorithm>
#include <optional>
#include <string>

#include "base/clean_text.h"
#include "ui/prompts/prompt_text.h"
#include "ui/prompts/toast.h"
#include "win/draw.h"
#include "win/theme.h"
#include "win/window.h"

namespace quillmoor::ui {
namespace {

constexpr char kClass[] = "QuillmoorToast";
constexpr UINT_PTR kTimerId = 1;
constexpr char kCloseGlyph[] = "\xEE\x9C\x91";  // U+E711

// Function-local static, and its shared_ptrs are what keep open toasts alive.
std::vector<std::shared_ptr<Toast>>& List() {
  static std::vector<std::shared_ptr<Toast>> list;
  return list;
}

void Unlist(const Toast* toast) {
  std::erase_if(List(), [toast](const auto& t) { return t.get() == toast; });
}

RECT Rect(const Box& b) { return {b.left, b.top, b.right, b.bottom}; }

}  // namespace

Toast::Toast(std::string title, std::function<void()> on_cancel)
    : state_(std::move(title), std::move(on_cancel)) {}

bool Toast::listed() const {
  return std::ranges::any_of(List(), [this](const auto& t) { return t.get() == this; });
}

void Toast::set(std::string_view text, int percent) {
  if (!listed()) return;
  // Cleans the text and cuts it to kMaxPathBytes before storing it.
  state_.Set(base::CleanText(text, kMaxPathBytes), percent);
  // FALSE skips background erasing, since Draw fills the whole client anyway.
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void Toast::finish(std::string_view text) {
  if (!listed()) return;
  state_.Finish(base::CleanText(text, kMaxPathBytes), base::Now());
  InvalidateRect(hwnd_, nullptr, FALSE);
}

// Unlisting first means the WM_DESTROY that DestroyWindow sends finds nothing left to erase, and
// placeToasts then closes the gap.
void Toast::close() {
  Unlist(this);
  if (hwnd_) DestroyWindow(hwnd_);
  placeToasts();
}

void Toast::Click(int x, int y) {
  RECT client;
  GetClientRect(hwnd_, &client);
  // client.right is the width because the client rectangle starts at 0,0.
  if (!InCloseBox(client.right, x, y)) return;
  std::function<void()> cancel;
  // A true result closes the toast. Otherwise the handed-out callback, if any, runs once and the
  // toast stays.
  if (state_.Click(cancel)) {
    close();
  } else if (cancel) {
    cancel();
  }
}

void Toast::Draw(HDC dc) const {
  RECT client;
  GetClientRect(hwnd_, &client);
  const int right = client.right, bottom = client.bottom;
  win::Fill(dc, client, win::kBorder);
  win::Fill(dc, RECT{1, 1, right - 1, bottom - 1}, win::kSurface);
  win::drawBrandMark(dc, RECT{14, 16, 58, 60});
  win::Text(dc, state_.title(), RECT{72, 12, right - 40, 34},
            win::ThemeFont(win::FontRole::kSemibold), win::kText,
            DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  win::Text(dc, state_.text(), RECT{72, 36, right - 16, 74}, win::ThemeFont(win::FontRole::kSmall),
            win::kMuted, DT_LEFT | DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS);
  if (state_.percent() >= 0) {
    const Box track = ProgressTrack(right, bottom);
    win::RoundRect(dc, Rect(track), 6, win::kIdBox, win::kNoBorder);
    if (const int fill = ProgressFill(track.width(), state_.percent())) {
      win::RoundRect(dc, RECT{track.left, track.top, track.left + fill, track.bottom}, 6,
                     win::kAccent, win::kNoBorder);
    }
  }
  win::Glyph(dc, kCloseGlyph, Rect(CloseBox(right)), win::ThemeFont(win::FontRole::kGlyph),
             win::kMuted);
}

std::optional<LRESULT> Toast::Handle(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_TIMER:
      if (wp != kTimerId) return std::nullopt;
      // Polled every 500 ms, so a finished toast goes up to half a second after its 5 s.
      if (state_.Due(base::Now())) close();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:  // the class takes double clicks: a quick second click
      // Coordinates go through short so they keep their sign.
      Click(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
      return 0;
    case WM_MOUSEACTIVATE:
      // Clicks never activate the toast or take the focus from other windows.
      return MA_NOACTIVATE;
    case WM_ERASEBKGND:
      // Claims the erase because Draw paints every pixel itself.
      return 1;
    case WM_PAINT:
      win::Paint(w, [this](HDC dc, const PAINTSTRUCT&) { Draw(dc); });
      return 0;
    case WM_DESTROY:
      KillTimer(w, kTimerId);
      hwnd_ = nullptr;
      Unlist(this);  // destroyed from outside: no longer open
      return 0;
    default:
      return std::nullopt;
  }
}

std::shared_ptr<Toast> newToast(std::string_view title, std::function<void()> on_cancel) {
  auto toast = std::make_shared<Toast>(std::string(title), std::move(on_cancel));
  win::RegisterClass(kClass, win::AppIcon(), nullptr);
  std::weak_ptr<Toast> weak = toast;
  toast->hwnd_ = win::CreateWindow(
      WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kClass, kProduct, WS_POPUP, 0, 0,
      kToastWidth, kToastHeight, nullptr, nullptr,
      [weak](HWND w, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
        // Locking holds a reference for the whole Handle call, so close() dropping the list's
        // pointer cannot free the Toast mid-handler. Once every owner is gone, messages fall to
        // default handling.
        const std::shared_ptr<Toast> t = weak.lock();
        if (!t) return std::nullopt;
        return t->Handle(w, m, wp, lp);
      });
  if (!toast->hwnd_) return toast;  // never listed: set/finish do nothing
  win::initTheme(toast->hwnd_);
  List().push_back(toast);
  placeToasts();
  ShowWindow(toast->hwnd_, SW_SHOWNOACTIVATE);
  SetTimer(toast->hwnd_, kTimerId, 500, nullptr);
  return toast;
}

void notify(std::string_view title, std::string_view text) {
  // newToast never returns null, and finish does nothing when the window could not be created.
  newToast(title, nullptr)->finish(text);
}

void placeToasts() {
  RECT work{};
  // If the work area cannot be read, the toasts keep their current places.
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return;
  const std::vector<std::shared_ptr<Toast>>& list = List();
  const std::vector<Box> places =
      StackToasts(Box{work.left, work.top, work.right, work.bottom}, list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const Box& p = places[i];
    // places[i] belongs to list[i], oldest first, and HWND_TOPMOST re-asserts the z-order on each
    // restack.
    SetWindowPos(list[i]->hwnd(), HWND_TOPMOST, p.left, p.top, p.width(), p.height(),
                 SWP_NOACTIVATE);
  }
}

const std::vector<std::shared_ptr<Toast>>& toastList() { return List(); }

}  // namespace quillmoor::ui
