// invoke_bench_win: the cost of handing work to the UI thread with Invoke.
// 100,000 callbacks from 4 threads, once as fast as the producers can queue
// them and once paced (one call per producer every 20 us); then 10,000 one at a
// time (the producer waits for each). Prints, per run, the median and p99 time
// from Invoke to the callback running on the UI thread, and the UI thread's own
// cost per callback: its time inside DispatchMessageW and its CPU time (user +
// kernel, GetThreadTimes) for the whole run. Each run is repeated with a bare
// PostMessageW/GetMessageW round trip in the same process. Run under Wine or
// on Windows; figures only, nothing is asserted.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "win/window.h"

namespace win = quillmoor::win;

namespace {

constexpr UINT kBare = WM_APP + 20;

struct Shape {
  const char* name;
  int threads, each;
  double pace_us;  // between two calls of one producer
  bool lockstep;   // the producer waits for each callback before the next call
  int Total() const { return threads * each; }
};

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
  double cpu_us = 0;               // the UI thread's CPU time for the whole run
  int done = 0;
  HANDLE handled = nullptr;        // set after each callback in lockstep runs
};

// Called by the UI thread for each callback or bare message.
void Arrived(Run& run, double sent) {
  run.latency_us.push_back(Ticks() - sent);
  ++run.done;
  if (run.handled) SetEvent(run.handled);
}

double ThreadCpuUs() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  const auto us = [](FILETIME f) {
    return static_cast<double>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 10;
  };
  return us(kernel) + us(user);
}

Run* current = nullptr;

// Producers call `post(t0)` kEach times each; the UI thread dispatches until
// every callback or bare message has been seen, timing each dispatch.
template <typename Post>
Run Measure(HWND window, UINT message, const Shape& shape, Post post) {
  Run run;
  run.latency_us.reserve(shape.Total());
  if (shape.lockstep) run.handled = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  current = &run;
  const double cpu_start = ThreadCpuUs();
  {
    std::vector<std::jthread> producers;
    for (int t = 0; t < shape.threads; ++t) {
      producers.emplace_back([&] {
        for (int i = 0; i < shape.each; ++i) {
          post(Ticks());
          if (run.handled && WaitForSingleObject(run.handled, 10'000) != WAIT_OBJECT_0) return;
          if (shape.pace_us > 0) SpinFor(shape.pace_us);
        }
      });
    }
    MSG msg;
    const double give_up = Ticks() + 300e6;
    while (run.done < shape.Total() && Ticks() < give_up && GetMessageW(&msg, nullptr, 0, 0) > 0) {
      const double start = Ticks();
      DispatchMessageW(&msg);
      if (msg.hwnd == window && msg.message == message) run.dispatch_us += Ticks() - start;
    }
    run.cpu_us = ThreadCpuUs() - cpu_start;
    current = nullptr;
  }
  if (run.handled) CloseHandle(run.handled);
  return run;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

void Print(const char* name, const Run& run) {
  const double n = run.done ? run.done : 1;
  std::printf("  %-26s %6d done  median %11.1f us  p99 %11.1f us  UI: dispatch %6.2f us, CPU %6.2f us per callback\n",
              name, run.done, Percentile(run.latency_us, 0.5), Percentile(run.latency_us, 0.99),
              run.dispatch_us / n, run.cpu_us / n);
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
          Arrived(*current, sent);
          return 0;
        }
        return std::nullopt;
      });
  if (window == nullptr) {
    std::fprintf(stderr, "invoke_bench_win: no window\n");
    return 1;
  }
  win::SetInvokeWindow(window);
  const Shape shapes[] = {
      {"4 threads x 25000, flat out", 4, 25'000, 0, false},
      {"4 threads x 25000, paced 20 us", 4, 25'000, 20, false},
      {"1 thread x 10000, one at a time", 1, 10'000, 0, true},
  };
  for (const Shape& shape : shapes) {
    const Run invoke = Measure(window, win::kInvokeMessage, shape, [](double t0) {
      win::Invoke([t0] { Arrived(*current, t0); });
    });
    const Run bare = Measure(window, kBare, shape, [window](double t0) {
      LPARAM lp;
      std::memcpy(&lp, &t0, sizeof lp);
      PostMessageW(window, kBare, 0, lp);
    });
    std::printf("%s\n", shape.name);
    Print("Invoke", invoke);
    Print("PostMessageW/GetMessageW", bare);
  }
  DestroyWindow(window);
  return 0;
}
