#include "platform/win/gdi_surface.h"

namespace quillmoor::platform::win {

constexpr DWORD kCaptureRop = SRCCOPY | CAPTUREBLT;  // 0x40CC0020

base::Result<std::unique_ptr<GdiSurface>> GdiSurface::Open(int w, int h) {
  std::unique_ptr<GdiSurface> s(new GdiSurface);
  s->w_ = w;
  s->h_ = h;
  s->screen_.reset(GetDC(nullptr));
  if (!s->screen_) return base::Fail("GetDC falhou");
  s->mem_.reset(CreateCompatibleDC(s->screen_.get()));
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  s->bmp_.reset(CreateDIBSection(s->screen_.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!s->mem_ || !s->bmp_ || !bits) return base::Fail("CreateDIBSection falhou");
  s->bits_ = static_cast<const uint8_t*>(bits);
  s->old_ = SelectObject(s->mem_.get(), s->bmp_.get());
  return s;
}

GdiSurface::~GdiSurface() {
  // The DIB must leave the memory context before either is deleted.
  if (mem_ && old_) SelectObject(mem_.get(), old_);
}

bool GdiSurface::Grab(int x, int y) {
  return BitBlt(mem_.get(), 0, 0, w_, h_, screen_.get(), x, y, kCaptureRop) != 0;
}

}  // namespace quillmoor::platform::win
