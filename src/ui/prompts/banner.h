#pragma once
// The banner shown at the top of the screen while a technician controls this
// computer. At most one exists. UI thread only.

#include <functional>
#include <string_view>

#include "win/win32.h"

namespace quillmoor::ui {

inline constexpr int kBannerEndId = 1;   // "Encerrar"
inline constexpr int kBannerChatId = 2;  // "Chat"

// Replaces any banner still shown with a new one reading "Acesso remoto ativo: "
// + who + "  ·  " + path (both cleaned). "Encerrar" calls on_end, "Chat" calls
// on_chat; either may destroy the banner. Returns the banner, or null when
// Windows refused it.
HWND showBanner(std::string_view who, std::string_view path, std::function<void()> on_end,
                std::function<void()> on_chat);

// Destroys the banner; nothing when none is shown.
void closeBanner();

// The banner shown now, or null.
HWND bannerWindow();

}  // namespace quillmoor::ui
