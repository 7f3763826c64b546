// Raw loopback UDP throughput through base::UdpSocket, the ceiling for the KCP
// connection: one datagram per call (WriteTo / ReadFrom, 1400 bytes), and batches
// of 54 datagrams of 1200 bytes per call (WriteBatch / ReadBatch, as the
// connection sends a 64 KiB write). The sender's rate is the benchmark figure;
// the "delivered" counter is the share the receiving thread actually got.
//
//   udp_bench --benchmark_min_time=2

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "base/net.h"
#include "base/udp_batch.h"

namespace quillmoor::base {
namespace {

// Lets the last datagrams land, stops the reader and reports the bytes sent and
// the share of them the reader received.
void Finish(benchmark::State& state, UdpSocket& rx, std::jthread& reader, int64_t sent,
            const std::atomic<int64_t>& received) {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  rx.Close();
  reader.join();
  state.SetBytesProcessed(sent);
  state.counters["delivered"] = sent > 0 ? static_cast<double>(received) / sent : 0;
}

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
  Finish(state, **rx, reader, static_cast<int64_t>(state.iterations() * size), received);
}
BENCHMARK(BM_UdpLoopback)->Arg(1400)->UseRealTime();

void BM_UdpBatchLoopback(benchmark::State& state) {
  constexpr size_t kSize = 1200, kCount = 54;
  auto rx = UdpSocket::Bind("127.0.0.1:0");
  auto tx = UdpSocket::Bind("127.0.0.1:0");
  if (!rx || !tx) return state.SkipWithError("bind failed");
  (void)(*rx)->SetBufferSizes(8 << 20, 8 << 20);
  (void)(*tx)->SetBufferSizes(8 << 20, 8 << 20);
  std::atomic<int64_t> received{0};
  std::jthread reader([&, sock = rx->get()] {
    UdpRecvBatch batch(2048, 4);
    while (sock->ReadBatch(batch)) {
      for (size_t i = 0; i < batch.Count(); ++i) received += batch.Datagram(i).size();
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // reader switched to batches
  const NetAddr to = (*rx)->LocalAddr();
  UdpSendBatch out;
  for (size_t i = 0; i < kCount; ++i) out.Add(Bytes(kSize, 0x33));
  for (auto _ : state) {
    if (!(*tx)->WriteBatch(out, to)) {
      state.SkipWithError("send failed");
      break;
    }
  }
  Finish(state, **rx, reader, static_cast<int64_t>(state.iterations() * kSize * kCount),
         received);
}
BENCHMARK(BM_UdpBatchLoopback)->UseRealTime();

}  // namespace
}  // namespace quillmoor::base

BENCHMARK_MAIN();
