// Bulk throughput through the stream multiplexer next to its carrier in the same
// run: bare loopback TCP, the multiplexer over it, the secure channel over it, and
// the multiplexer over the secure channel (the session's real stack).
//
//   build-*/bench/mux_bench --benchmark_min_time=1

#include <benchmark/benchmark.h>

#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "base/testing/loopback_pair.h"
#include "mux/session.h"
#include "secure/handshake.h"

namespace {

using quillmoor::base::Bytes;
using quillmoor::base::Stream;
namespace base = quillmoor::base;
namespace mux = quillmoor::mux;

constexpr size_t kChunk = 256 * 1024;     // one application write
constexpr size_t kPerRound = 64 << 20;    // bytes per benchmark iteration

// Reads until the end of the stream; returns the number of bytes.
size_t Drain(Stream& s) {
  Bytes buf(kChunk);
  size_t total = 0;
  while (auto n = s.Read(buf)) total += *n;
  return total;
}

bool Pump(Stream& s, size_t bytes) {
  const Bytes chunk(kChunk, 0x6b);
  for (size_t done = 0; done < bytes; done += kChunk) {
    if (!base::WriteAll(s, chunk)) return false;
  }
  return true;
}

// Two connected ends: plain loopback TCP, or the secure channel on top of it.
struct Carrier {
  std::unique_ptr<Stream> client;
  std::unique_ptr<Stream> server;
};

std::optional<Carrier> MakeCarrier(bool secure) {
  auto pair = base::LoopbackPair();
  if (!pair) return std::nullopt;
  std::unique_ptr<Stream> c = std::move(pair->client);
  std::unique_ptr<Stream> s = std::move(pair->server);
  if (!secure) return Carrier{std::move(c), std::move(s)};
  quillmoor::secure::Config cfg;
  cfg.Label = "session|bench";
  cfg.PSK = Bytes(32, 0x42);
  auto server = std::async(std::launch::async, [&] { return quillmoor::secure::Server(s, cfg); });
  auto client = quillmoor::secure::Client(c, cfg);
  auto served = server.get();
  if (!client || !served) return std::nullopt;
  return Carrier{std::move(*client), std::move(*served)};
}

// state.range(0): 1 for the secure channel, 0 for bare TCP.
void BM_Carrier(benchmark::State& state) {
  auto pair = MakeCarrier(state.range(0) != 0);
  if (!pair) {
    state.SkipWithError("carrier");
    return;
  }
  // The reader runs for the whole run; the writer pushes kPerRound bytes per iteration.
  auto reader = std::async(std::launch::async, [&] { return Drain(*pair->server); });
  for (auto _ : state) {
    if (!Pump(*pair->client, kPerRound)) state.SkipWithError("write");
  }
  pair->client->Close();
  reader.get();
  state.SetBytesProcessed(int64_t(state.iterations()) * kPerRound);
}
BENCHMARK(BM_Carrier)->ArgName("secure")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// state.range(0): secure carrier or not; state.range(1) streams share the
// session, each carrying kPerRound / streams.
void BM_Mux(benchmark::State& state) {
  const int streams = static_cast<int>(state.range(1));
  auto pair = MakeCarrier(state.range(0) != 0);
  if (!pair) {
    state.SkipWithError("carrier");
    return;
  }
  auto client = mux::Session::Client(std::move(pair->client));
  auto server = mux::Session::Server(std::move(pair->server));  std::vector<std::shared_ptr<mux::Stream>> out;
  std::vector<std::future<size_t>> readers;
  for (int i = 0; i < streams; ++i) {
    out.push_back(client->Open().value());
    auto in = server->Accept().value();
    readers.push_back(std::async(std::launch::async, [in] { return Drain(*in); }));
  }
  for (auto _ : state) {
    std::vector<std::future<bool>> writers;
    for (auto& s : out) {
      writers.push_back(std::async(std::launch::async, [&s, streams] { return Pump(*s, kPerRound / streams); }));
    }
    for (auto& w : writers) {
      if (!w.get()) state.SkipWithError("write");
    }
  }
  for (auto& s : out) s->Close();
  for (auto& r : readers) r.get();
  state.SetBytesProcessed(int64_t(state.iterations()) * kPerRound);
}
BENCHMARK(BM_Mux)->ArgNames({"secure", "streams"})->ArgsProduct({{0, 1}, {1, 4}})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
