// Drawing costs under the window toolkit, run by hand (under Wine: wine64
// draw_bench_win.exe). Not a test: prints the median and 90th percentile of each
// measurement, taken alternately in the same run so that the pairs meet the same
// conditions.
//
//   DrawBGRA of a 1920 × 1080 picture and of one 64 × 64 tile, against a bare
//   SetDIBitsToDevice of the same pixels (target: at most 1.2×);
//   drawPNG when its bitmap is cached, against a plain blit of a bitmap that size.
//
// Each draws into a window DC when an X display is there, else into a memory DC.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "win/brand.h"
#include "win/draw.h"
#include "win/theme.h"
#include "win/window.h"

namespace {

using namespace quillmoor;
using Clock = std::chrono::steady_clock;

struct Figures {
  double median_us = 0, p90_us = 0;
};

Figures Summarise(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[us.size() * 9 / 10]};
}

double TimeUs(const std::function<void()>& f) {
  const auto start = Clock::now();
  f();
  GdiFlush();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void BareBlit(HDC dc, const std::vector<std::uint8_t>& pix, int w, int h) {
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  SetDIBitsToDevice(dc, 0, 0, w, h, 0, 0, 0, h, pix.data(), &info, DIB_RGB_COLORS);
}

// Runs `ours` and `bare` alternately `rounds` times and prints both and their ratio.
void Compare(const char* name, int rounds, const std::function<void()>& ours,
             const std::function<void()>& bare) {
  std::vector<double> a, b;
  for (int i = 0; i < 5; ++i) ours(), bare();  // warm up
  for (int i = 0; i < rounds; ++i) {
    a.push_back(TimeUs(ours));
    b.push_back(TimeUs(bare));
  }
  const Figures fa = Summarise(a), fb = Summarise(b);
  std::printf("%-28s ours %9.2f us (p90 %9.2f)  bare %9.2f us (p90 %9.2f)  ratio %.2f\n", name,
              fa.median_us, fa.p90_us, fb.median_us, fb.p90_us, fa.median_us / fb.median_us);
}

std::vector<std::uint8_t> Pixels(int w, int h) {
  std::vector<std::uint8_t> pix(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < pix.size(); ++i) pix[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  return pix;
}

// `first_size`: the first of 40 logo heights never drawn before in this run.
void Run(HDC dc, const char* where, int first_size) {
  std::printf("-- into %s\n", where);
  const auto full = Pixels(1920, 1080);
  Compare("DrawBGRA 1920x1080", 200,
          [&] { win::DrawBGRA(dc, full, 1920, 1080, false, RECT{0, 0, 1920, 1080}); },
          [&] { BareBlit(dc, full, 1920, 1080); });
  const auto tile = Pixels(64, 64);
  Compare("DrawBGRA 64x64 tile", 5000,
          [&] { win::DrawBGRA(dc, tile, 64, 64, false, RECT{0, 0, 64, 64}); },
          [&] { BareBlit(dc, tile, 64, 64); });
  const RECT box{0, 0, 412, 52};
  win::drawPNG(dc, win::brand::BrandLogo(), box, win::kSurface);  // decode and render once
  const win::bitmap* cached = win::renderPNG(win::brand::BrandLogo(), 412, 52, win::kSurface);
  const std::vector<std::uint8_t> same(cached->pix);
  Compare("drawPNG 412x52 cached", 5000,
          [&] { win::drawPNG(dc, win::brand::BrandLogo(), box, win::kSurface); },
          [&] { BareBlit(dc, same, 412, 52); });
  std::vector<double> first;
  for (int size = first_size; size < first_size + 40; ++size) {  // decoded once, rendered anew
    first.push_back(TimeUs([&] {
      win::drawPNG(dc, win::brand::BrandLogo(), RECT{0, 0, size * 4, size}, win::kSurface);
    }));
  }
  std::printf("%-28s %9.1f us (p90 %9.1f)\n", "drawPNG brand logo, new size", Summarise(first).median_us,
              Summarise(first).p90_us);
}

}  // namespace

int main() {
  // Memory DC over a DIB section the size of a full-HD screen.
  HDC mem = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 1920, -1080, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  Run(mem, "a memory DC (DIB section)", 100);
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);

  win::RegisterClass("QuillmoorDrawBench", nullptr, nullptr);
  HWND window = win::CreateWindow(0, "QuillmoorDrawBench", "bench", WS_POPUP | WS_VISIBLE, 0, 0,
                                  1920, 1080, nullptr, nullptr, {});
  if (!window) {
    std::printf("-- no window (no display): window DC skipped\n");
    return 0;
  }
  HDC dc = GetDC(window);
  Run(dc, "a window DC", 140);
  ReleaseDC(window, dc);
  DestroyWindow(window);
  return 0;
}
