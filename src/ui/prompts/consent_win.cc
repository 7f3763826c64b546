#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/prompts/consent.h"
#include "win/draw.h"
#include "win/theme.h"
#include "win/window.h"

namespace quillmoor::ui {
namespace {

constexpr char kClass[] = "QuillmoorAsk";
constexpr int kWidth = 440, kHeight = 220;
constexpr UINT_PTR kTimerId = 1;

// The open dialogs, for the message loop's dialog keyboard handling. UI thread.
std::vector<HWND>& OpenAsks() {
  static std::vector<HWND> open;
  return open;
}

// One open dialog; lives as long as its window's handler.
struct AskDialog {
  explicit AskDialog(base::Reply<bool> reply) : result(std::move(reply)) {}

  HWND hwnd = nullptr;
  HWND lbl = nullptr, lbl_timer = nullptr, btn_yes = nullptr, btn_no = nullptr;
  base::TimePoint deadline;
  base::Reply<bool> result;
  bool done = false;

  // The first answer counts: it is sent (never waiting) and the dialog goes.
  void Answer(bool allow) {
    if (done) return;
    done = true;
    result.Send(allow);
    if (hwnd) DestroyWindow(hwnd);
  }

  void Step() {
    const int left = RemainingSeconds(deadline - base::Now());
    if (left > 0) {
      win::SetText(lbl_timer, CountdownText(left));
    } else {
      Answer(false);
    }
  }

  std::optional<LRESULT> Handle(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
      case WM_COMMAND:
        if (LOWORD(wp) == kAllowId || LOWORD(wp) == kRefuseId) {
          Answer(LOWORD(wp) == kAllowId);
          return 0;
        }
        return std::nullopt;
      case WM_CLOSE:
        Answer(false);
        return 0;
      case WM_TIMER:
        if (wp != kTimerId) return std::nullopt;
        Step();
        return 0;
      case DM_GETDEFID:
        return MAKELRESULT(kAllowId, DC_HASDEFID);
      case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(w, &client);
        win::Fill(reinterpret_cast<HDC>(wp), client, win::kSurface);
        return 1;
      }
      case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wp);
        SetTextColor(dc, reinterpret_cast<HWND>(lp) == lbl_timer ? win::kMuted : win::kText);
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(win::ControlBrush());
      }
      case WM_DRAWITEM:
        if (win::drawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp))) return TRUE;
        return std::nullopt;
      case WM_DESTROY:
        KillTimer(w, kTimerId);
        std::erase(OpenAsks(), w);
        hwnd = nullptr;
        Answer(false);  // destroyed from outside: a refusal
        return 0;
      default:
        return std::nullopt;
    }
  }

  void MakeControls(std::string_view peer, std::string_view name) {
    RECT client;
    GetClientRect(hwnd, &client);
    const int width = client.right - 40, bottom = client.bottom;
    lbl = win::Control(hwnd, "STATIC", AskQuestion(peer, name), SS_NOPREFIX, 0, 20, 18, width, 80,
                       kQuestionId);
    lbl_timer = win::Control(hwnd, "STATIC", "", SS_NOPREFIX, 0, 20, 104, width, 20, kCountdownId);
    SendMessageW(lbl, WM_SETFONT, reinterpret_cast<WPARAM>(win::ThemeFont(win::FontRole::kDefault)),
                 FALSE);
    SendMessageW(lbl_timer, WM_SETFONT,
                 reinterpret_cast<WPARAM>(win::ThemeFont(win::FontRole::kSmall)), FALSE);
    btn_no = win::makeButton(hwnd, "Recusar", kRefuseId, win::btnStyle::kSecondary, win::kSurface);
    btn_yes = win::makeButton(hwnd, "Permitir", kAllowId, win::btnStyle::kPrimary, win::kSurface);
    MoveWindow(btn_no, client.right - 20 - 260, bottom - 52, 124, 34, FALSE);
    MoveWindow(btn_yes, client.right - 20 - 128, bottom - 52, 128, 34, FALSE);
  }
};

}  // namespace

HWND showAsk(std::string_view peer, std::string_view name, std::string_view path,
             base::Reply<bool> reply, base::Duration dialog) {
  (void)path;  // the question names the technician only
  auto ask = std::make_shared<AskDialog>(std::move(reply));
  ask->deadline = base::After(dialog);
  win::RegisterClass(kClass, win::AppIcon(), nullptr);
  const int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
  HWND hwnd = win::CreateWindow(WS_EX_TOPMOST, kClass, AskTitle(),
                                WS_POPUP | WS_CAPTION | WS_SYSMENU, x, y, kWidth, kHeight,
                                nullptr, nullptr,
                                [ask](HWND w, UINT m, WPARAM wp, LPARAM lp) {
                                  return ask->Handle(w, m, wp, lp);
                                });
  if (!hwnd) {
    ask->Answer(false);
    return nullptr;
  }
  ask->hwnd = hwnd;
  OpenAsks().push_back(hwnd);
  win::initTheme(hwnd);
  ask->MakeControls(peer, name);
  ask->Step();
  SetTimer(hwnd, kTimerId, 1000, nullptr);
  win::Show(hwnd, SW_SHOWNORMAL);
  SetForegroundWindow(hwnd);
  FlashWindow(hwnd, TRUE);
  return hwnd;
}

std::vector<HWND> askWindows() { return OpenAsks(); }

bool askAccess(std::string_view peer, std::string_view name, std::string_view path,
               const AskOptions& options) {
  const base::Invoker invoke = options.invoke ? options.invoke : base::Invoker(win::Invoke);
  auto show = [peer = std::string(peer), name = std::string(name), path = std::string(path),
               dialog = options.dialog](base::Reply<bool> reply) {
    showAsk(peer, name, path, std::move(reply), dialog);
  };
  const base::Result<bool> answer = base::Ask<bool>(invoke, std::move(show), options.wait);
  return answer && *answer;
}

}  // namespace quillmoor::ui
