#pragma once
// Toasts: small notices stacked at the bottom right of the work area, with an
// optional progress bar and a close box, that never take the focus. UI thread
// only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/prompts/toast_model.h"
#include "win/win32.h"

namespace quillmoor::ui {

class Toast {
 public:
  // Use newToast.
  Toast(std::string title, std::function<void()> on_cancel);
  Toast(const Toast&) = delete;
  Toast& operator=(const Toast&) = delete;

  // Progress text and percent (−1: no bar); the toast stays. Only while listed.
  void set(std::string_view text, int percent);
  // Final text, no bar, no cancel; the toast closes 5 s later. Only while listed.
  void finish(std::string_view text);
  // Unlists and destroys the toast and restacks the others.
  void close();

  // Still in the toast list (not closed).
  bool listed() const;
  HWND hwnd() const { return hwnd_; }
  const ToastState& state() const { return state_; }

 private:
  friend std::shared_ptr<Toast> newToast(std::string_view, std::function<void()>);
  std::optional<LRESULT> Handle(HWND w, UINT m, WPARAM wp, LPARAM lp);
  void Click(int x, int y);
  void Draw(HDC dc) const;

  HWND hwnd_ = nullptr;
  ToastState state_;
};

// Opens a toast titled `title` (no text, no bar) at the bottom of the stack,
// shown without activation. `on_cancel` (may be empty) is what the close box
// does once; without it the close box closes the toast.
std::shared_ptr<Toast> newToast(std::string_view title, std::function<void()> on_cancel);

// A plain notice that closes itself after 5 s.
void notify(std::string_view title, std::string_view text);

// Restacks the open toasts inside the work area, newest at the bottom.
void placeToasts();

// The open toasts, oldest first.
const std::vector<std::shared_ptr<Toast>>& toastList();

}  // namespace quillmoor::ui
