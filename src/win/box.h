#pragma once
// A rectangle in pixels, as the window code lays things out: left and top
// inclusive, right and bottom exclusive (the form of a Windows RECT). Pure.

namespace quillmoor::win {

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  friend bool operator==(const Box&, const Box&) = default;
};

}  // namespace quillmoor::win
