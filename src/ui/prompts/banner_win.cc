#include <optional>
#include <string>
#include <utility>

#include "ui/prompts/banner.h"
#include "ui/prompts/prompt_text.h"
#include "win/draw.h"
#include "win/theme.h"
#include "win/window.h"

namespace quillmoor::ui {
namespace {

constexpr char kClass[] = "QuillmoorBanner";
constexpr int kWidth = 620, kHeight = 40;

struct Banner {
  HWND hwnd = nullptr;
  HWND btn = nullptr, chat = nullptr;
  std::string text;
  std::function<void()> on_end, on_chat;
};

// The one banner (UI thread only).
Banner& Current() {
  static Banner banner;
  return banner;
}

void Draw(HWND w, HDC dc) {
  RECT client;
  GetClientRect(w, &client);
  win::Fill(dc, client, win::kAccent);
  const RECT line{14, 0, client.right - 192, client.bottom};
  win::Text(dc, Current().text, line, win::ThemeFont(win::FontRole::kSemibold), win::kSurface,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
}

std::optional<LRESULT> Handle(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      if (id != kBannerEndId && id != kBannerChatId) return std::nullopt;
      // A copy: the callback may destroy the banner and its callbacks.
      const std::function<void()> call = id == kBannerEndId ? Current().on_end : Current().on_chat;
      if (call) call();
      return 0;
    }
    case WM_PAINT:
      win::Paint(w, [w](HDC dc, const PAINTSTRUCT&) { Draw(w, dc); });
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_DRAWITEM:
      if (win::drawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp))) return TRUE;
      return std::nullopt;
    case WM_DESTROY:
      if (Current().hwnd == w) Current() = {};
      return 0;
    default:
      return std::nullopt;
  }
}

}  // namespace

HWND showBanner(std::string_view who, std::string_view path, std::function<void()> on_end,
                std::function<void()> on_chat) {
  closeBanner();
  win::RegisterClass(kClass, win::AppIcon(), nullptr);
  const int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
  HWND hwnd = win::CreateWindow(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClass, BannerTitle(), WS_POPUP,
                                x, 0, kWidth, kHeight, nullptr, nullptr, Handle);
  if (!hwnd) return nullptr;
  win::initTheme(hwnd);
  Banner& b = Current();
  b = {.hwnd = hwnd,
       .text = BannerText(who, path),
       .on_end = std::move(on_end),
       .on_chat = std::move(on_chat)};
  b.chat = win::makeButton(hwnd, "Chat", kBannerChatId, win::btnStyle::kSecondary, win::kAccent);
  // Both in the secondary look: a primary button would be accent on the accent band.
  b.btn = win::makeButton(hwnd, "Encerrar", kBannerEndId, win::btnStyle::kSecondary, win::kAccent);
  MoveWindow(b.chat, kWidth - 184, 6, 72, 28, FALSE);
  MoveWindow(b.btn, kWidth - 104, 6, 96, 28, FALSE);
  win::Show(hwnd, SW_SHOWNOACTIVATE);
  return hwnd;
}

void closeBanner() {
  if (HWND hwnd = Current().hwnd) DestroyWindow(hwnd);
  Current() = {};
}

HWND bannerWindow() { return Current().hwnd; }

}  // namespace quillmoor::ui
