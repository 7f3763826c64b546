// Prints what a picture costs on this machine: milliseconds per GDI Capture of the
// primary screen (pacing off), and how long one attempt to open the desktop
// duplication takes. Usage: platform_win_capture_bench [captures]

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/win/capturer.h"
#include "platform/win/duplication.h"

using namespace quillmoor::platform;
using Clock = std::chrono::steady_clock;

static double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  win::CapturerOptions opts;
  opts.gdi_interval = std::chrono::milliseconds(0);
  opts.dxgi_retry = std::chrono::hours(1);
  auto t = Clock::now();
  auto c = win::NewCapturer(opts);
  if (!c) {
    std::fprintf(stderr, "NewCapturer: %s\n", c.error().Text().c_str());
    return 1;
  }
  std::printf("open: %.1f ms (%s mode)\n", MsSince(t),
              static_cast<win::WinCapturer*>(c->get())->UsingGDI() ? "GDI" : "duplication");
  const Screen s = (*c)->Current();
  int ok = 0;
  t = Clock::now();
  for (int i = 0; i < n; ++i) ok += (*c)->Capture(std::chrono::milliseconds(50)).has_value();
  const double total = MsSince(t);
  std::printf("capture %dx%d: %d of %d pictures, %.2f ms per Capture (%.0f MB/s)\n", s.W, s.H,
              ok, n, total / n, double(s.W) * s.H * 4 * ok / (total / 1000) / 1e6);
  t = Clock::now();
  auto d = win::Duplication::Open(s);
  std::printf("duplication attempt: %.1f ms (%s)\n", MsSince(t),
              d ? "opened" : d.error().Text().c_str());
  return 0;
}
