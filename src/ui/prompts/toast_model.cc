/*
 * Pure geometry and state behind the toast windows: StackToasts and the box helpers give pixel
 * places, and ToastState keeps text, percent, a one-shot cancel callback and a closing time that
 * only Finish sets.
 */
#include "ui/prompts/toast_model.h"

#include <algorithm>
#include <utility>

namespace quillmoor::ui {

std::vector<Box> StackToasts(const Box& work_area, size_t count) {
  std::vector<Box> places(count);
  const int right = work_area.right - kToastMargin;
  int bottom = work_area.bottom - kToastMargin;
  // Counts down from the newest, last index, and a count of 0 skips the loop. A bottom of 984 puts
  // the newest at 868–972 and the next one ending at 860.
  for (size_t i = count; i-- > 0;) {
    places[i] = {right - kToastWidth, bottom - kToastHeight, right, bottom};
    bottom -= kToastHeight + kToastGap;
  }
  return places;
}

Box CloseBox(int width) { return {width - 36, 6, width - 6, 36}; }

bool InCloseBox(int width, int x, int y) {
  const Box box = CloseBox(width);
  return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

Box ProgressTrack(int width, int height) { return {72, height - 20, width - 16, height - 14}; }

int ProgressFill(int track_width, int percent) {
  const int fill = track_width * std::clamp(percent, 0, 100) / 100;
  // A 292-pixel track at 1% gives 2, which is drawn as no fill.
  return fill > 2 ? fill : 0;
}

void ToastState::Set(std::string text, int percent) {
  text_ = std::move(text);
  percent_ = percent;
  // Clearing the closing time keeps a finished toast open once progress resumes.
  close_at_ = {};
}

void ToastState::Finish(std::string text, base::TimePoint now) {
  text_ = std::move(text);
  percent_ = -1;
  on_cancel_ = nullptr;
  close_at_ = now + kToastLinger;
}

bool ToastState::Click(std::function<void()>& cancel_out) {
  if (on_cancel_) {
    cancel_out = std::exchange(on_cancel_, nullptr);
      return false;
  }
  return true;
}

bool ToastState::Due(base::TimePoint now) const {
  return close_at_ != base::TimePoint{} && now >= close_at_;
}

}  // namespace quillmoor::ui
