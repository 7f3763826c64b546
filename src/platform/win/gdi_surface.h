#pragma once
// A GDI copy target for pictures of the screen: the screen's device context, a
// compatible memory context and a top-down 32-bit DIB section selected into it.

#include <windows.h>

#include <cstdint>
#include <memory>

#include "base/error.h"
#include "base/win/handle.h"

namespace quillmoor::platform::win {

class GdiSurface {
 public:
  // A surface of w × h pixels. Errors: "GetDC falhou", "CreateDIBSection falhou".
  static base::Result<std::unique_ptr<GdiSurface>> Open(int w, int h);
  ~GdiSurface();
  GdiSurface(const GdiSurface&) = delete;
  GdiSurface& operator=(const GdiSurface&) = delete;

  // Copies the screen area at (x, y) of the surface's size into the DIB
  // (SRCCOPY | CAPTUREBLT). False when the copy fails.
  bool Grab(int x, int y);

  // The DIB's pixels: B, G, R, X, rows top to bottom, 4 × W bytes apart.
  const uint8_t* Bits() const { return bits_; }
  int W() const { return w_; }
  int H() const { return h_; }

 private:
  GdiSurface() = default;
  base::win::ScreenDC screen_;
  base::win::MemDC mem_;
  base::win::UniqueBitmap bmp_;
  HGDIOBJ old_ = nullptr;
  const uint8_t* bits_ = nullptr;
  int w_ = 0;
  int h_ = 0;
};

}  // namespace quillmoor::platform::win
