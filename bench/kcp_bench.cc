// KCP engine throughput: two engines with the datagram connection's settings,
// joined by the deterministic link simulator at 0% loss. Measures the engines'
// CPU cost per megabyte (segmenting, acknowledging, reassembly, copies), not a
// network. Then the datagram connection on loopback, with TCP on loopback beside
// it, each with the whole process's CPU time (user + system, every thread) per
// MiB moved.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "base/net.h"
#include "kcp/conn.h"
#include "kcp/kcp.h"
#include "kcp/link_sim.h"

namespace quillmoor::kcp {
namespace {

// Moves `total` bytes from a to b; returns the bytes b received.
size_t RunTransfer(sim::Pair& p, const std::vector<uint8_t>& chunk, size_t total) {
  std::vector<uint8_t> buf(64 * 1024);
  size_t sent = 0, got = 0;
  for (int t = 0; t < 10'000'000 && got < total; ++t) {
    while (sent < total && p.a().WaitSnd() < 1024) {
      p.a().Send(chunk);
      sent += chunk.size();
    }
    p.Advance(1);
    for (int n; (n = p.b().Recv(buf)) > 0;) got += static_cast<size_t>(n);
  }
  return got;
}

void BM_KcpEngineStream(benchmark::State& state) {
  const size_t total = 16u << 20;
  const std::vector<uint8_t> chunk(static_cast<size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    sim::Pair p({.delay_ms = 2}, {.delay_ms = 2}, 1);
    p.TuneLikeConn();
    const size_t got = RunTransfer(p, chunk, total);
    if (got < total) state.SkipWithError("transfer did not finish");
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
  // Seconds of CPU per megabyte (shown as a time per MB).
  state.counters["cpu_per_MB"] = benchmark::Counter(
      static_cast<double>(total) / (1 << 20), benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_KcpEngineStream)->Arg(64 * 1024)->Arg(1176)->Unit(benchmark::kMillisecond);

// User plus system CPU seconds of the whole process so far.
double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

// Sets the "cpu_ms_per_MiB" counter: process CPU since `cpu_start` over the bytes moved.
void SetCpuPerMiB(benchmark::State& state, double cpu_start, size_t bytes_per_iter) {
  const double mib = static_cast<double>(state.iterations() * bytes_per_iter) / (1 << 20);
  state.counters["cpu_ms_per_MiB"] = (ProcessCpuSeconds() - cpu_start) * 1e3 / mib;
}

// Moves `per_iter` bytes per iteration from `a` to `b` in 64 KiB writes on a
// second thread; false (after SkipWithError) when a read fails.
bool StreamOnce(benchmark::State& state, base::Stream& a, base::Stream& b, size_t per_iter) {
  const std::vector<uint8_t> chunk(64 * 1024, 0x5A);
  std::jthread writer([&] {
    for (size_t sent = 0; sent < per_iter; sent += chunk.size()) {
      if (!a.Write(chunk)) return;
    }
  });
  std::vector<uint8_t> buf(64 * 1024);
  size_t got = 0;
  b.SetReadDeadline(base::After(std::chrono::seconds(60)));
  while (got < per_iter) {
    auto n = b.Read(buf);
    if (!n) {
      state.SkipWithError(n.error().Text().c_str());
      a.Close();  // ends a writer still blocked on a full window
      return false;
    }
    got += *n;
  }
  return true;
}

// Two datagram connections on 127.0.0.1: 64 KiB writes on one side, reads on
// the other. Target: at least 200 MB/s. The argument is both windows in
// segments (0: the connection's defaults).
void BM_KcpConnLoopback(benchmark::State& state) {
  auto sa = base::UdpSocket::Bind("127.0.0.1:0");
  auto sb = base::UdpSocket::Bind("127.0.0.1:0");
  if (!sa || !sb) return state.SkipWithError("bind failed");
  (void)(*sa)->SetBufferSizes(4 << 20, 4 << 20);
  (void)(*sb)->SetBufferSizes(4 << 20, 4 << 20);
  const base::NetAddr aa = (*sa)->LocalAddr(), ab = (*sb)->LocalAddr();
  const int wnd = static_cast<int>(state.range(0));
  auto a = NewConn(std::move(*sa), ab, 7, {.SndWnd = wnd, .RcvWnd = wnd});
  auto b = NewConn(std::move(*sb), aa, 7, {.SndWnd = wnd, .RcvWnd = wnd});
  if (!a || !b) return state.SkipWithError("conn failed");
  const size_t per_iter = 32u << 20;
  const double cpu_start = ProcessCpuSeconds();
  for (auto _ : state) {
    if (!StreamOnce(state, **a, **b, per_iter)) break;
  }
  SetCpuPerMiB(state, cpu_start, per_iter);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * per_iter));
  (*a)->Close();
  (*b)->Close();
}
BENCHMARK(BM_KcpConnLoopback)->Arg(0)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same transfer over one TCP connection on 127.0.0.1, for comparison.
void BM_TcpLoopback(benchmark::State& state) {
  auto listener = base::TcpListener::Listen("127.0.0.1:0");
  if (!listener) return state.SkipWithError("listen failed");
  auto a = base::DialTcp((*listener)->Addr().ToString(), base::After(std::chrono::seconds(5)));
  if (!a) return state.SkipWithError("dial failed");
  auto b = (*listener)->Accept(base::After(std::chrono::seconds(5)));
  if (!b) return state.SkipWithError("accept failed");
  const size_t per_iter = 32u << 20;
  const double cpu_start = ProcessCpuSeconds();
  for (auto _ : state) {
    if (!StreamOnce(state, **a, **b, per_iter)) break;
  }
  SetCpuPerMiB(state, cpu_start, per_iter);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * per_iter));
  (*a)->Close();
  (*b)->Close();
}
BENCHMARK(BM_TcpLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quillmoor::kcp

BENCHMARK_MAIN();
