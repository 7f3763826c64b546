// Prints what a picture costs on this machine, for the primary screen: the time
// per GDI Capture with the pacing off, the pictures per second the host gets with
// the 33 ms pacing and its 50 ms wait, the time per Cursor, and how long one
// attempt to open the desktop duplication takes.
// Usage: platform_win_capture_bench [captures] [paced seconds]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/win/capturer.h"
#include "platform/win/duplication.h"

using namespace quillmoor::platform;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A capturer that never retries the duplication, so no attempt lands in a timing.
std::unique_ptr<Capturer> Open(milliseconds gdi_interval) {
  win::CapturerOptions opts;
  opts.gdi_interval = gdi_interval;
  opts.dxgi_retry = {std::chrono::hours(1), std::chrono::hours(1)};
  const auto t = Clock::now();
  auto c = win::NewCapturer(opts);
  if (!c) {
    std::fprintf(stderr, "NewCapturer: %s\n", c.error().Text().c_str());
    std::exit(1);
  }
  std::printf("open: %.1f ms (%s mode)\n", MsSince(t),
              static_cast<win::WinCapturer*>(c->get())->UsingGDI() ? "GDI" : "duplication");
  return std::move(*c);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const int paced_s = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

  auto c = Open(milliseconds(0));
  const Screen s = c->Current();
  int ok = 0;
  auto t = Clock::now();
  for (int i = 0; i < n; ++i) ok += c->Capture(milliseconds(50)).has_value();
  double total = MsSince(t);
  std::printf("capture %dx%d, no pacing: %d of %d pictures, %.2f ms per Capture (%.0f MB/s)\n",
              s.W, s.H, ok, n, total / n, double(s.W) * s.H * 4 * ok / (total / 1000) / 1e6);

  const int cursor_calls = 10000;
  t = Clock::now();
  int visible = 0;
  for (int i = 0; i < cursor_calls; ++i) visible += c->Cursor().Visible;
  total = MsSince(t);
  std::printf("Cursor: %.2f us per call (%d of %d visible)\n", total * 1000 / cursor_calls,
              visible, cursor_calls);
  c.reset();

  auto paced = Open(milliseconds(33));
  ok = 0;
  int calls = 0;
  t = Clock::now();
  const auto until = t + std::chrono::seconds(paced_s);
  while (Clock::now() < until) {
    ok += paced->Capture(milliseconds(50)).has_value();
    ++calls;
  }
  total = MsSince(t);
  std::printf("33 ms pacing, 50 ms wait: %d pictures in %.0f ms (%d calls), %.1f pictures/s\n",
              ok, total, calls, ok / (total / 1000));
  paced.reset();

  t = Clock::now();
  auto d = win::Duplication::Open(s);
  std::printf("duplication attempt: %.1f ms (%s)\n", MsSince(t),
              d ? "opened" : d.error().Text().c_str());
  return 0;
}
