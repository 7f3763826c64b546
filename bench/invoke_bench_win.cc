// invoke_bench_win: the cost of handing work to the UI thread with Invoke.
// 100,000 callbacks from 4 threads, once as fast as the producers can queue
// them and once paced (one call per producer every 20 µs). Prints, per run,
// the median and p99 time from Invoke to the callback running on the UI thread
// and the UI thread's own time per callback (inside DispatchMessageW), beside a
// bare PostMessageW/GetMessageW round trip measured the same way in the same
// process. Run under Wine or on Windows; figures only, nothing is asserted.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "win/window.h"

namespace win = quillmoor::win;

namespace {

constexpr int kThreads = 4;
constexpr int kEach = 25'000;
constexpr int kTotal = kThreads * kEach;
constexpr UINT kBare = WM_APP + 20;

double Ticks() {
  static const double per_us = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1e6;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / per_us;  // microseconds
}

void SpinFor(double us) {
  const double until = Ticks() + us;
  while (Ticks() < until) {
  }
}

struct Run {
  std::vector<double> latency_us;  // UI thread only
  double dispatch_us = 0;          // time inside DispatchMessageW for the run's messages
  int done = 0;
};

Run* current = nullptr;

// Producers call `post(t0)` kEach times each; the UI thread dispatches until
// every callback or bare message has been seen, timing each dispatch.
template <typename Post>
Run Measure(HWND window, UINT message, double pace_us, Post post) {
  Run run;
  run.latency_us.reserve(kTotal);
  current = &run;
  std::vector<std::jthread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        post(Ticks());
        if (pace_us > 0) SpinFor(pace_us);
      }
    });
  }
  MSG msg;
  const double give_up = Ticks() + 120e6;
  while (run.done < kTotal && Ticks() < give_up && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    const double start = Ticks();
    DispatchMessageW(&msg);
    if (msg.hwnd == window && msg.message == message) run.dispatch_us += Ticks() - start;
  }
  current = nullptr;
  return run;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

void Print(const char* name, const Run& run) {
  std::printf("%-28s %7d  median %8.1f us  p99 %9.1f us  UI thread %6.3f us/callback\n", name,
              run.done, Percentile(run.latency_us, 0.5), Percentile(run.latency_us, 0.99),
              run.done ? run.dispatch_us / run.done : 0.0);
}

}  // namespace

int main() {
  win::RegisterClass("QuillmoorInvokeBench", nullptr, nullptr);
  HWND window = win::CreateWindow(
      0, "QuillmoorInvokeBench", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
      [](HWND, UINT msg, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
        if (win::HandleInvoke(msg)) return 0;
        if (msg == kBare && current) {
          double sent;
          std::memcpy(&sent, &lp, sizeof sent);
          current->latency_us.push_back(Ticks() - sent);
          ++current->done;
          return 0;
        }
        return std::nullopt;
      });
  if (window == nullptr) {
    std::fprintf(stderr, "invoke_bench_win: no window\n");
    return 1;
  }
  win::SetInvokeWindow(window);
  std::printf("%d callbacks from %d threads per run\n", kTotal, kThreads);
  for (double pace : {0.0, 20.0}) {
    const Run invoke = Measure(window, win::kInvokeMessage, pace, [](double t0) {
      win::Invoke([t0] {
        current->latency_us.push_back(Ticks() - t0);
        ++current->done;
      });
    });
    const Run bare = Measure(window, kBare, pace, [window](double t0) {
      LPARAM lp;
      std::memcpy(&lp, &t0, sizeof lp);
      PostMessageW(window, kBare, 0, lp);
    });
    std::printf("-- producers %s\n", pace > 0 ? "paced (20 us between calls)" : "flat out");
    Print("Invoke", invoke);
    Print("PostMessageW/GetMessageW", bare);
  }
  DestroyWindow(window);
  return 0;
}
