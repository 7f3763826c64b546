// Raw loopback TCP throughput through base::TcpConn, the figure the secure channel
// and the multiplexer are compared against.
//
//   tcp_bench --benchmark_min_time=2

#include <benchmark/benchmark.h>

#include <thread>

#include "base/net.h"
#include "base/testing/loopback_pair.h"

namespace quillmoor::base {
namespace {

// One writer (the benchmark loop) sends `write_size` bytes per iteration; a thread
// reads everything on the other end until EOF.
void BM_TcpLoopback(benchmark::State& state) {
  const size_t write_size = static_cast<size_t>(state.range(0));
  auto pair = LoopbackPair();
  if (!pair) {
    state.SkipWithError(pair.error().Text().c_str());
    return;
  }
  std::jthread reader([conn = pair->server.get()] {
    Bytes buf(256 << 10);
    while (conn->Read(buf)) {
    }
  });
  Bytes chunk(write_size, 0x5a);
  for (auto _ : state) {
    if (!pair->client->Write(chunk)) {
      state.SkipWithError("write failed");
      break;
    }
  }
  (void)pair->client->CloseWrite();
  reader.join();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * write_size));
}
BENCHMARK(BM_TcpLoopback)->Arg(32 << 10)->Arg(4 << 10)->Arg(256 << 10)->UseRealTime();

// Many small writes: the per-call cost of the fast path.
void BM_TcpSmallWrites(benchmark::State& state) {
  auto pair = LoopbackPair();
  if (!pair) {
    state.SkipWithError(pair.error().Text().c_str());
    return;
  }
  std::jthread reader([conn = pair->server.get()] {
    Bytes buf(256 << 10);
    while (conn->Read(buf)) {
    }
  });
  Bytes chunk(64, 1);
  for (auto _ : state) {
    if (!pair->client->Write(chunk)) break;
  }
  (void)pair->client->CloseWrite();
  reader.join();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_TcpSmallWrites)->UseRealTime();

}  // namespace
}  // namespace quillmoor::base

BENCHMARK_MAIN();
