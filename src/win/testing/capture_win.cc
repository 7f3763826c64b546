/*
 * Captures a window's pixels through its window DC into a top-down 32-bit buffer and reads them
 * back as COLORREF values. The whole-window and client-pixel helpers work out window coordinates
 * and call the part capture. The settled capture repeats whole captures until two in a row match.
 * Pictures are saved as PNG into a folder that is created first.
 */
#include <filesystem>
#include <system_error>
#include <utility>

#include "codec/png_writer.h"
#include "win/testing/ui_test.h"

namespace quillmoor::win::testing {

COLORREF Picture::At(int x, int y) const {
  // Any point outside the picture, and any point of an empty picture, gives CLR_INVALID.
  if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
  // Row-major, 4 bytes per pixel: in a 300-wide picture, (2, 1) starts at byte (1 × 300 + 2) × 4 =
  // 1208.
  const std::uint8_t* p = bgrx.data() + (static_cast<size_t>(y) * width + x) * 4;
  // Bytes are stored blue, green, red, so they are reordered for RGB.
  return RGB(p[2], p[1], p[0]);
}

Picture CaptureSettled(HWND window, milliseconds limit) {
  Picture last = Capture(window);
  // Each pass waits 200 ms, captures again and compares with the previous capture; if the limit
  // passes first, the newest capture is still returned.
  PumpUntil(
      [&] {
        Pump(milliseconds(200));
        Picture now = Capture(window);
        const bool same = now.width == last.width && now.height == last.height &&
                          now.bgrx == last.bgrx;
        last = std::move(now);
        return same;
      },
      limit);
  return last;
}

Picture Capture(HWND window) {
  RECT r{};
  if (!GetWindowRect(window, &r)) return {};
  // The window rect's size as a part starting at the frame's corner; an empty picture when the
  // rect cannot be read.
  return Capture(window, RECT{0, 0, r.right - r.left, r.bottom - r.top});
}

POINT ClientOrigin(HWND window) {
  RECT wr;
  GetWindowRect(window, &wr);
  POINT p{0, 0};
  ClientToScreen(window, &p);
  // The client area's screen origin minus the window's screen origin, so it can index a
  // whole-window capture.
  return {p.x - wr.left, p.y - wr.top};
}

COLORREF ClientPixel(HWND window, int x, int y) {
  const POINT o = ClientOrigin(window);
  return Capture(window).At(o.x + x, o.y + y);
}

Picture Capture(HWND window, const RECT& part) {
  Picture pic;
  const int w = part.right - part.left, h = part.bottom - part.top;
  // A zero or negative size gives an empty picture, as does any failure below.
  if (w <= 0 || h <= 0) return pic;
  HDC src = GetWindowDC(window);
  if (src == nullptr) return pic;
  HDC mem = CreateCompatibleDC(src);
  HBITMAP bmp = CreateCompatibleBitmap(src, w, h);
  HGDIOBJ old = SelectObject(mem, bmp);
  const bool copied = BitBlt(mem, 0, 0, w, h, src, part.left, part.top, SRCCOPY);
  // The bitmap is deselected before GetDIBits, which needs a bitmap not selected into a device
  // context.
  SelectObject(mem, old);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  // A negative height asks for a top-down bitmap, matching Picture's rows-top-first layout.
  bi.bmiHeader.biHeight = -h;  // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  // The read counts only when BitBlt succeeded and GetDIBits returned all h rows.
  const bool read = copied && GetDIBits(mem, bmp, 0, static_cast<UINT>(h), pixels.data(), &bi,
                                        DIB_RGB_COLORS) == h;
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(window, src);
  // The GDI objects are released before this return, so a failed read leaks nothing.
  if (!read) return pic;
  pic.width = w;
  pic.height = h;
  pic.bgrx = std::move(pixels);
  return pic;
}

base::Status SavePicture(const Picture& picture, const std::string& folder,
                         const std::string& name) {
  std::error_code ec;
  // Creating a folder that already exists is not an error.
  std::filesystem::create_directories(folder, ec);
  if (ec) return base::Fail("cannot create " + folder + ": " + ec.message());
  return codec::WritePng(folder + "/" + name + ".png", picture.bgrx, picture.width,
                         picture.height);
}

}  // namespace quillmoor::win::testing
