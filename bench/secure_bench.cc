// Secure channel figures: streaming through a Conn against raw loopback TCP in
// the same run (32 KiB writes, a thread draining the far end), and the cost of
// one handshake with and without the 120,000-iteration key derivation per side.

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "base/testing/loopback_pair.h"
#include "secure/derive.h"
#include "secure/handshake.h"
#include "secure/record.h"

namespace quillmoor::secure {
namespace {

constexpr size_t kWriteSize = 32 * 1024;

struct Ends {
  std::unique_ptr<base::Stream> writer, reader;
};

Ends RawEnds() {
  auto p = base::LoopbackPair().value();
  return {std::move(p.client), std::move(p.server)};
}

Ends SecureEnds() {
  auto p = base::LoopbackPair().value();
  std::unique_ptr<base::Stream> c = std::move(p.client), s = std::move(p.server);
  base::Result<std::unique_ptr<Conn>> server = base::Fail("not run");
  std::jthread t([&] { server = Server(s, {.Label = "bench", .PSK = {1}}); });
  auto client = Client(c, {.Label = "bench", .PSK = {1}});
  t.join();
  return {std::move(client.value()), std::move(server.value())};
}

// Writes 32 KiB per iteration while a thread reads everything at the far end.
void Stream(benchmark::State& state, Ends ends) {
  std::jthread drain([&] {
    base::Bytes buf(64 * 1024);
    while (ends.reader->Read(buf)) {
    }
  });
  base::Bytes chunk(kWriteSize, 0xa5);
  for (auto _ : state) {
    if (!ends.writer->Write(chunk)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kWriteSize));
  ends.writer->Close();
  drain.join();
  ends.reader->Close();
}

void BM_RawTcp(benchmark::State& state) { Stream(state, RawEnds()); }
void BM_SecureConn(benchmark::State& state) { Stream(state, SecureEnds()); }

// One handshake over a fresh loopback connection; with the range argument 1 each
// side first derives its key from a password (as two computers do).
void BM_Handshake(benchmark::State& state) {
  const bool derive = state.range(0) == 1;
  for (auto _ : state) {
    auto p = base::LoopbackPair().value();
    std::unique_ptr<base::Stream> c = std::move(p.client), s = std::move(p.server);
    std::atomic<bool> ok{true};
    {
      std::jthread t([&] {
        Config cfg{.Label = "session|bench"};
        if (derive) cfg.PSK = DerivePSK("ABCD-EFGH", "123456789");
        if (!Server(s, cfg)) ok = false;
      });
      Config cfg{.Label = "session|bench"};
      if (derive) cfg.PSK = DerivePSK("ABCD-EFGH", "123456789");
      if (!Client(c, cfg)) ok = false;
    }
    if (!ok) state.SkipWithError("handshake failed");
  }
}

// The record layer alone, without I/O: sealing and opening one full record.
void BM_RecordSealOpen(benchmark::State& state) {
  auto sealer = RecordSealer::Create(RecordKey{1}).value();
  auto opener = RecordOpener::Create(RecordKey{1}).value();
  base::Bytes plain(kMaxRecordPlaintext, 0x5a), rec(kMaxRecordSize);
  for (auto _ : state) {
    const size_t n = sealer.Seal(plain, rec).value();
    auto out = opener.Open(base::ByteSpan(rec).first(4), base::MutableByteSpan(rec).subspan(4, n - 4));
    if (!out) state.SkipWithError("open failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMaxRecordPlaintext));
}

BENCHMARK(BM_RecordSealOpen);
BENCHMARK(BM_RawTcp)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SecureConn)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Handshake)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmoor::secure

BENCHMARK_MAIN();
