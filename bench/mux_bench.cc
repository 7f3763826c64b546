// Bulk throughput through the stream multiplexer next to its carrier, measured
// back to back in the same run so that the ratio holds on a shared, noisy machine.
//
//   mux_bench [ROUNDS] [MIB] [ONLY]
//
// Every round measures, one after the other: bare loopback TCP, the multiplexer
// over it, the secure channel over loopback TCP, and the multiplexer over the
// secure channel (the session's real stack) with one stream and with four
// streams sharing MIB mebibytes (256 by default). Each line ends with the load
// average; the summary gives the median and the range of every figure and of the
// ratio multiplexer / carrier taken per round. 5 rounds by default.
//
// Beside the throughput, the processor time all threads of the process spent per
// MiB moved: on a loaded machine throughput follows the share of the processors
// the scheduler hands out, while this cost stays put.
//
// ONLY (for profiling) runs just the way of that name, without ratios,
// e.g. mux_bench 3 256 "mux over secure, 4 streams".

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/loopback_pair.h"
#include "bench/load_average.h"
#include "mux/session.h"
#include "secure/handshake.h"

namespace {

using quillmoor::base::Bytes;
using quillmoor::base::Stream;
using quillmoor::bench::LoadAverage;
namespace base = quillmoor::base;
namespace mux = quillmoor::mux;

constexpr size_t kChunk = 256 * 1024;  // one application write, and the reader's buffer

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
    if (!base::WriteAll(s, base::ByteSpan(chunk).first(std::min(kChunk, bytes - done)))) return false;
  }
  return true;
}

// Two connected ends: plain loopback TCP, or the secure channel on top of it.
struct Carrier {
  std::unique_ptr<Stream> client;
  std::unique_ptr<Stream> server;
};

Carrier MakeCarrier(bool secure) {
  auto pair = base::LoopbackPair();
  if (!pair) {
    std::fprintf(stderr, "loopback: %s\n", pair.error().Text().c_str());
    std::exit(1);
  }
  std::unique_ptr<Stream> c = std::move(pair->client);
  std::unique_ptr<Stream> s = std::move(pair->server);
  if (!secure) return Carrier{std::move(c), std::move(s)};
  quillmoor::secure::Config cfg;
  cfg.Label = "session|bench";
  cfg.PSK = Bytes(32, 0x42);
  auto server = std::async(std::launch::async, [&] { return quillmoor::secure::Server(s, cfg); });
  auto client = quillmoor::secure::Client(c, cfg);
  auto served = server.get();
  if (!client || !served) {
    std::fprintf(stderr, "secure handshake failed\n");
    std::exit(1);
  }
  return Carrier{std::move(*client), std::move(*served)};
}

// Processor time of every thread of the process, user and system, in seconds.
double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  const auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

struct Result {
  double mib_per_s;
  double cpu_ms_per_mib;
};

// Moves `bytes` from each writer to its reader at the same time.
Result Transfer(const std::vector<Stream*>& writers, const std::vector<Stream*>& readers, size_t bytes) {
  const double cpu = CpuSeconds();
  const auto start = base::Now();
  std::vector<std::future<size_t>> got;
  for (Stream* r : readers) got.push_back(std::async(std::launch::async, [r] { return Drain(*r); }));
  std::vector<std::future<bool>> sent;
  for (Stream* w : writers) {
    sent.push_back(std::async(std::launch::async, [w, bytes] {
      const bool ok = Pump(*w, bytes);
      w->Close();
      return ok;
    }));
  }
  size_t total = 0;
  bool ok = true;
  for (auto& s : sent) ok = s.get() && ok;
  for (auto& g : got) total += g.get();
  const double secs = std::chrono::duration<double>(base::Now() - start).count();
  const double mib = static_cast<double>(total) / (1 << 20);
  if (!ok || total != bytes * writers.size()) {
    std::fprintf(stderr, "transfer lost data: %zu of %zu bytes\n", total, bytes * writers.size());
    std::exit(1);
  }
  return {mib / secs, (CpuSeconds() - cpu) * 1000 / mib};
}

Result BareCarrier(bool secure, size_t bytes) {
  Carrier c = MakeCarrier(secure);
  return Transfer({c.client.get()}, {c.server.get()}, bytes);
}

Result MuxOver(bool secure, int streams, size_t bytes) {
  Carrier c = MakeCarrier(secure);
  auto client = mux::Session::Client(std::move(c.client));
  auto server = mux::Session::Server(std::move(c.server));
  std::vector<std::shared_ptr<mux::Stream>> out, in;
  std::vector<Stream*> writers, readers;
  for (int i = 0; i < streams; ++i) {
    out.push_back(client->Open().value());
    in.push_back(server->Accept().value());
    writers.push_back(out.back().get());
    readers.push_back(in.back().get());
  }
  return Transfer(writers, readers, bytes / streams);
}

struct Figure {
  const char* name;
  std::vector<double> values;
};

void Summarise(const Figure& f, const char* unit) {
  std::vector<double> v = f.values;
  std::sort(v.begin(), v.end());
  std::printf("%-40s median %8.2f  range %8.2f .. %8.2f %s\n", f.name, v[v.size() / 2], v.front(),
              v.back(), unit);
}

// One way of moving the bytes: its throughput and processor cost per round.
struct Way {
  const char* name;
  Result (*run)(size_t bytes);
  Figure speed{name};
  Figure cost{name};
};

// A multiplexer figure over its carrier's in the same round.
struct Ratio {
  const char* name;
  const Way& mux;
  const Way& carrier;
  Figure speed{name};
  Figure cost{name};
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const size_t bytes = (argc > 2 ? std::max(4, std::atoi(argv[2])) : 256) * size_t{1 << 20};
  const std::string only = argc > 3 ? argv[3] : "";
  std::printf("mux_bench: %d rounds of %zu MiB, load %s\n", rounds, bytes >> 20, LoadAverage().c_str());
  Way ways[] = {
      {"tcp", [](size_t n) { return BareCarrier(false, n); }},
      {"mux over tcp", [](size_t n) { return MuxOver(false, 1, n); }},
      {"secure", [](size_t n) { return BareCarrier(true, n); }},
      {"mux over secure, 1 stream", [](size_t n) { return MuxOver(true, 1, n); }},
      {"mux over secure, 4 streams", [](size_t n) { return MuxOver(true, 4, n); }},
  };
  Ratio ratios[] = {{"mux/tcp", ways[1], ways[0]},
                    {"mux/secure, 1 stream", ways[3], ways[2]},
                    {"mux/secure, 4 streams", ways[4], ways[2]}};
  for (int i = 0; i < rounds; ++i) {
    std::printf("round %d:", i + 1);
    for (Way& w : ways) {
      if (!only.empty() && only != w.name) continue;
      const Result r = w.run(bytes);
      w.speed.values.push_back(r.mib_per_s);
      w.cost.values.push_back(r.cpu_ms_per_mib);
      std::printf(" %s %.0f MiB/s %.2f ms/MiB |", w.name, r.mib_per_s, r.cpu_ms_per_mib);
    }
    for (Ratio& r : ratios) {
      if (!only.empty()) break;
      r.speed.values.push_back(r.mux.speed.values.back() / r.carrier.speed.values.back());
      r.cost.values.push_back(r.mux.cost.values.back() / r.carrier.cost.values.back());
    }
    std::printf(" load %s\n", LoadAverage().c_str());
    std::fflush(stdout);
  }
  if (!only.empty()) return 0;
  std::printf("throughput:\n");
  for (const Way& w : ways) Summarise(w.speed, "MiB/s");
  std::printf("processor time, all threads:\n");
  for (const Way& w : ways) Summarise(w.cost, "ms/MiB");
  std::printf("throughput ratio, per round:\n");
  for (const Ratio& r : ratios) Summarise(r.speed, "");
  std::printf("processor time ratio, per round:\n");
  for (const Ratio& r : ratios) Summarise(r.cost, "");
  std::printf("load %s\n", LoadAverage().c_str());
  return 0;
}
