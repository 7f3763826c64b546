#pragma once
// A memory device context over a 32-bit top-down DIB section, for tests that draw
// and read back exact pixels without a window.

#include <cstdint>

#include "base/win/handle.h"
#include "win/theme_colors.h"
#include "win/win32.h"

namespace quillmoor::win {

class Canvas {
 public:
  Canvas(int w, int h, Color background);
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  ~Canvas();

  HDC dc() const { return dc_.get(); }
  // The pixel at (x, y) as a COLORREF (flushes GDI first).
  Color At(int x, int y) const;
  // Pixels in rect that differ from `color`.
  int CountNot(const RECT& rect, Color color) const;
  const std::uint32_t* bits() const { return bits_; }

 private:
  int w_, h_;
  base::win::MemDC dc_;
  base::win::UniqueBitmap bitmap_;
  HGDIOBJ old_ = nullptr;
  std::uint32_t* bits_ = nullptr;
};

}  // namespace quillmoor::win
