/*
 * Test drawing surface whose memory is readable as pixels. The constructor builds a top-down
 * 32-bit DIB section, selects it into a memory DC and fills it with the background. At and
 * CountNot read that memory directly. The destructor puts the DC's original bitmap back.
 */
#include "win/testing_canvas.h"

#include "win/draw.h"

namespace quillmoor::win {

Canvas::Canvas(int w, int h, Color background) : w_(w), h_(h), dc_(CreateCompatibleDC(nullptr)) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  // A negative height makes the DIB top-down, so row y starts at bits_[y * w_] with no flipping.
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  bitmap_.reset(CreateDIBSection(dc_.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  bits_ = static_cast<std::uint32_t*>(bits);
  old_ = SelectObject(dc_.get(), bitmap_.get());
  Fill(dc_.get(), RECT{0, 0, w, h}, background);
}

// Members are destroyed in reverse order, so bitmap_ is deleted before dc_; the bitmap must be
// selected out of the DC first.
Canvas::~Canvas() { SelectObject(dc_.get(), old_); }

Color Canvas::At(int x, int y) const {
  // GDI may batch drawing calls; flushing makes them land in the bits before they are read.
  GdiFlush();
  const std::uint32_t bgrx = bits_[std::size_t(y) * w_ + x];  // 0x00RRGGBB in memory order B,G,R
  // Hex swaps the in-memory 0x00RRGGBB into COLORREF order: 0x000B7A75 reads back as 0x00757A0B,
  // which is kAccent.
  return Hex(bgrx & 0xFFFFFF);
}

int Canvas::CountNot(const RECT& rect, Color color) const {
  int n = 0;
  for (int y = rect.top; y < rect.bottom; ++y) {
    // At flushes once for every pixel; the rect is not clipped to the canvas.
    for (int x = rect.left; x < rect.right; ++x) n += At(x, y) != color;
  }
  return n;
}

}  // namespace quillmoor::win
