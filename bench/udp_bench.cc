// Raw loopback UDP throughput through base::UdpSocket with 1400-byte datagrams, the
// ceiling for the KCP connection. The sender's rate is the benchmark figure; the
// "delivered" counter is the share the receiving thread actually got.
//
//   udp_bench --benchmark_min_time=2

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "base/net.h"

namespace quillmoor::base {
namespace {

void BM_UdpLoopback(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  auto rx = UdpSocket::Bind("127.0.0.1:0");
  auto tx = UdpSocket::Bind("127.0.0.1:0");
  if (!rx || !tx) {
    state.SkipWithError("bind failed");
    return;
  }
  (void)(*rx)->SetBufferSizes(8 << 20, 8 << 20);
  (void)(*tx)->SetBufferSizes(8 << 20, 8 << 20);
  std::atomic<int64_t> received{0};
  std::jthread reader([&, sock = rx->get()] {
    Bytes buf(2048);
    while (auto n = sock->ReadFrom(buf, nullptr)) received += static_cast<int64_t>(*n);
  });
  const NetAddr to = (*rx)->LocalAddr();
  Bytes chunk(size, 0x33);
  for (auto _ : state) {
    if (!(*tx)->WriteTo(chunk, to)) {
      state.SkipWithError("send failed");
      break;
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  (*rx)->Close();
  reader.join();
  const int64_t sent = static_cast<int64_t>(state.iterations() * size);
  state.SetBytesProcessed(sent);
  state.counters["delivered"] = sent > 0 ? static_cast<double>(received) / sent : 0;
}
BENCHMARK(BM_UdpLoopback)->Arg(1400)->UseRealTime();

}  // namespace
}  // namespace quillmoor::base

BENCHMARK_MAIN();
