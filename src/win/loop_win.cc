// The UI thread's message loop.

#include "win/window.h"

namespace quillmoor::win {
namespace {

bool TakenByDialog(const DialogWindows& dialogs, MSG& msg) {
  if (!dialogs) return false;
  for (HWND dialog : dialogs()) {
    if (dialog != nullptr && IsDialogMessageW(dialog, &msg)) return true;
  }
  return false;
}

}  // namespace

void RunLoop(const DialogWindows& dialogs) {
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (TakenByDialog(dialogs, msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace quillmoor::win
