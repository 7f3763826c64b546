#pragma once
// The toasts' geometry and state, apart from the windows: where each toast of
// the list goes inside the work area, the close box, the progress bar's fill,
// and what set, finish, a click on the close box and the timer do. Pure; the
// windows (toast_win.cc) keep one ToastState per toast on the UI thread.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "win/box.h"

namespace quillmoor::ui {

using win::Box;

inline constexpr int kToastWidth = 380;
inline constexpr int kToastHeight = 104;
inline constexpr int kToastMargin = 12;  // from the work area's right and bottom
inline constexpr int kToastGap = 8;      // between stacked toasts
inline constexpr base::Duration kToastLinger = std::chrono::seconds(5);

// The places of `count` toasts listed oldest first inside `work_area`: the
// newest at the bottom right, kToastMargin from both edges, each older one
// kToastHeight + kToastGap above the next.
std::vector<Box> StackToasts(const Box& work_area, size_t count);

// The close box of a toast `width` wide, client coordinates: from 36 to 6
// before the right edge, 6 to 36 from the top.
Box CloseBox(int width);
bool InCloseBox(int width, int x, int y);

// The progress track of a toast of `width` × `height`, and how much of it the
// fill covers for `percent` (capped at 100): 0 when that is 2 pixels or less.
Box ProgressTrack(int width, int height);
int ProgressFill(int track_width, int percent);

class ToastState {
 public:
  ToastState(std::string title, std::function<void()> on_cancel)
      : title_(std::move(title)), on_cancel_(std::move(on_cancel)) {}

  // Progress: text and percent (−1: no bar); the toast stays.
  void Set(std::string text, int percent);
  // Done: text, no bar, no cancel; the toast goes kToastLinger after `now`.
  void Finish(std::string text, base::TimePoint now);

  // A left click in the close box. With a cancel callback: hands it out (the
  // caller calls it) and forgets it, and returns false: the toast stays until
  // its operation finishes it (a later click, finding no callback, closes it).
  // Without one: returns true (close).
  bool Click(std::function<void()>& cancel_out);

  // True once a closing time is set and `now` has reached it.
  bool Due(base::TimePoint now) const;

  const std::string& title() const { return title_; }
  const std::string& text() const { return text_; }
  int percent() const { return percent_; }
  bool cancellable() const { return static_cast<bool>(on_cancel_); }

 private:
  std::string title_, text_;
  int percent_ = -1;
  std::function<void()> on_cancel_;
  base::TimePoint close_at_{};
};

}  // namespace quillmoor::ui
