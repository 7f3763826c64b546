// The relay of the real quillmoor-server: throughput of one relayed session against
// a direct loopback TCP connection in the same run, 100 concurrent relayed
// sessions, and the round trip the relay adds.
//
// Direct and relayed streams use the same writer and reader (one thread each in
// this process, same chunk sizes, both sockets with TCP_NODELAY); only the path
// differs. They alternate for --rounds rounds, each pair in the other order from
// the one before, so that load from other processes falls on both alike; the
// median ratio is the figure to quote.
//
//   relay_bench [--mb 1024] [--rounds 5] [--sessions 100] [--server PATH]

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "base/net.h"
#include "bench/server_process.h"
#include "crypto/ed25519.h"
#include "proto/frame.h"
#include "secure/handshake.h"
#include "server/testing/hello.h"

namespace {

using namespace quillmoor;
using Clock = std::chrono::steady_clock;
using StreamPtr = std::unique_ptr<base::Stream>;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "relay_bench: %s\n", why.c_str());
  std::exit(1);
}

// A registered device on a blocking control connection.
struct Device {
  std::unique_ptr<secure::Conn> conn;
  std::string id;

  proto::Msg Next() {
    for (;;) {
      proto::Msg m;
      conn->SetReadDeadline(base::After(std::chrono::seconds(30)));
      if (!proto::ReadMsg(*conn, m)) Die("control connection lost");
      if (m.T != "ping") return m;
    }
  }
};

struct Server {
  std::string addr;
  crypto::Ed25519PublicKey key;
};

StreamPtr Dial(const Server& s, char kind) {
  auto c = base::DialTcp(s.addr, base::After(std::chrono::seconds(10)));
  if (!c) Die(c.error().Text());
  const uint8_t k = static_cast<uint8_t>(kind);
  if (!base::WriteAll(**c, {&k, 1})) Die("kind byte");
  return std::move(*c);
}

Device Register(const Server& s) {
  StreamPtr raw = Dial(s, 'C');
  secure::Config cfg;
  cfg.Label = "control";
  cfg.VerifyKey = s.key;
  auto conn = secure::Client(raw, cfg);
  if (!conn) Die(conn.error().Text());
  const auto key = *crypto::Ed25519Generate();
  const proto::Msg hello = server::testing::SignedHello(key, (*conn)->Binding(), "");
  Device d{std::move(*conn), ""};
  if (!proto::WriteMsg(*d.conn, hello)) Die("hello");
  d.id = d.Next().ID;
  return d;
}

// A relayed pipe: the viewer's and the host's ends.
struct Pipe {
  StreamPtr viewer, host;
};

Pipe Relay(const Server& s, Device& viewer, Device& host) {
  proto::Msg connect;
  connect.T = "connect";
  connect.Target = host.id;
  if (!proto::WriteMsg(*viewer.conn, connect)) Die("connect");
  const proto::Msg session = viewer.Next();
  if (session.T != "session") Die("connect refused: " + session.Error);
  host.Next();  // "incoming"
  base::Bytes join;
  if (!base::HexDecode(session.Token, join)) Die("token");
  auto open = [&](char role) {
    StreamPtr c = Dial(s, 'R');
    base::Bytes j = join;
    j.push_back(static_cast<uint8_t>(role));
    if (!base::WriteAll(*c, j)) Die("join");
    return c;
  };
  Pipe p;
  p.host = open('H');
  p.viewer = open('T');
  return p;
}

Pipe Direct() {
  auto l = base::TcpListener::Listen("127.0.0.1:0");
  if (!l) Die(l.error().Text());
  auto c = base::DialTcp((*l)->Addr().ToString(), base::After(std::chrono::seconds(5)));
  auto a = (*l)->Accept(base::After(std::chrono::seconds(5)));
  if (!c || !a) Die("direct pair");
  return {std::move(*c), std::move(*a)};
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Streamed {
  double mbs = -1;  // -1: the data went wrong
  double writer_cpu_s = 0;
  double reader_cpu_s = 0;
};

// Streams `bytes` from viewer to host (one writer thread, one reader thread).
Streamed Stream(Pipe& p, size_t bytes) {
  constexpr size_t kChunk = 256 * 1024;
  std::atomic<bool> ok{true};
  Streamed result;
  const auto start = Clock::now();
  std::thread reader([&] {
    const double cpu0 = ThreadCpuSeconds();
    base::Bytes buf(kChunk);
    size_t got = 0;
    while (got < bytes) {
      auto n = p.host->Read(buf);
      if (!n) {
        ok = false;
        break;
      }
      for (size_t i = (4096 - got % 4096) % 4096; i < *n; i += 4096) {
        if (buf[i] != static_cast<uint8_t>((got + i) / 4096)) ok = false;
      }
      got += *n;
    }
    result.reader_cpu_s = ThreadCpuSeconds() - cpu0;
  });
  const double cpu0 = ThreadCpuSeconds();
  base::Bytes chunk(kChunk);
  for (size_t sent = 0; sent < bytes; sent += kChunk) {
    for (size_t i = 0; i < kChunk; i += 4096) chunk[i] = static_cast<uint8_t>((sent + i) / 4096);
    if (!p.viewer->Write(chunk)) {
      ok = false;
      break;
    }
  }
  result.writer_cpu_s = ThreadCpuSeconds() - cpu0;
  reader.join();
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  if (ok) result.mbs = static_cast<double>(bytes) / 1e6 / s;
  return result;
}

// Mean round trip of a one-byte ping-pong, in microseconds.
double RoundTrip(Pipe& p, int rounds) {
  uint8_t b = 1;
  std::thread echo([&] {
    uint8_t x;
    for (int i = 0; i < rounds; ++i) {
      if (!base::ReadFull(*p.host, {&x, 1}) || !base::WriteAll(*p.host, {&x, 1})) return;
    }
  });
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    if (!base::WriteAll(*p.viewer, {&b, 1}) || !base::ReadFull(*p.viewer, {&b, 1})) Die("ping-pong");
  }
  echo.join();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
}

// One timed stream with the CPU each party spent on it, in milliseconds per GiB.
struct Measured {
  double mbs = 0;
  double writer = 0, reader = 0, server = 0;
};

Measured StreamMeasured(Pipe& p, size_t bytes, const bench::ServerProcess& srv) {
  const double srv0 = srv.CpuSeconds();
  const Streamed st = Stream(p, bytes);
  if (st.mbs < 0) Die("streamed data arrived damaged");
  const double per_gib = 1e3 * (1 << 30) / static_cast<double>(bytes);
  return {st.mbs, st.writer_cpu_s * per_gib, st.reader_cpu_s * per_gib,
          (srv.CpuSeconds() - srv0) * per_gib};
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mb = static_cast<size_t>(bench::FlagNumber(argc, argv, "--mb", 1024));
  const int rounds = std::max(1, static_cast<int>(bench::FlagNumber(argc, argv, "--rounds", 5)));
  const int sessions = static_cast<int>(bench::FlagNumber(argc, argv, "--sessions", 100));
  const std::string binary = bench::ServerBinaryFlag(argc, argv);
  bench::RaiseFileLimit();
  auto srv = bench::ServerProcess::Start(binary);
  Server s{"127.0.0.1:" + std::to_string(srv.port), {}};
  base::Bytes key;
  base::Base64Decode(srv.public_key, key);
  std::copy(key.begin(), key.end(), s.key.begin());

  Device host = Register(s);
  std::vector<Device> viewers;
  for (int i = 0; i < sessions; ++i) viewers.push_back(Register(s));

  Pipe direct = Direct();
  Pipe relayed = Relay(s, viewers[0], host);
  // Throughput depends on how much CPU the other processes leave; the CPU each
  // path costs per GiB does much less, so both are printed.
  std::vector<double> ratios;
  double relay_mbs = 0;
  for (int r = 0; r < rounds; ++r) {
    Measured d, rl;
    if (r % 2 == 0) {
      d = StreamMeasured(direct, mb << 20, srv);
      rl = StreamMeasured(relayed, mb << 20, srv);
    } else {
      rl = StreamMeasured(relayed, mb << 20, srv);
      d = StreamMeasured(direct, mb << 20, srv);
    }
    relay_mbs = rl.mbs;
    ratios.push_back(rl.mbs / d.mbs);
    std::printf("one session, %zu MiB, round %d: direct TCP %.0f MB/s, relay %.0f MB/s (%.0f%%); "
                "CPU ms/GiB writer+reader(+server): direct %.0f+%.0f, relay %.0f+%.0f+%.0f\n",
                mb, r + 1, d.mbs, rl.mbs, rl.mbs / d.mbs * 100, d.writer, d.reader, rl.writer,
                rl.reader, rl.server);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("relay / direct over %d rounds: median %.0f%%, range %.0f%%-%.0f%%\n", rounds,
              ratios[ratios.size() / 2] * 100, ratios.front() * 100, ratios.back() * 100);
  const double direct_rtt = RoundTrip(direct, 5000);
  const double relay_rtt = RoundTrip(relayed, 5000);
  std::printf("round trip: direct %.1f us, relay %.1f us (+%.1f us per relayed hop)\n", direct_rtt,
              relay_rtt, relay_rtt - direct_rtt);

  std::vector<Pipe> pipes;
  for (int i = 1; i < sessions; ++i) pipes.push_back(Relay(s, viewers[i], host));
  pipes.push_back(std::move(relayed));
  std::atomic<int> errors{0};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (auto& p : pipes) {
    threads.emplace_back([&] {
      if (Stream(p, 16 << 20).mbs < 0) ++errors;
    });
  }
  for (auto& t : threads) t.join();
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%d concurrent relayed sessions x 16 MiB: %d errors, %.0f MB/s in total\n",
              sessions, errors.load(), sessions * 16.0 * 1.048576 / secs);
  srv.Stop();
  return errors == 0 && relay_mbs > 0 ? 0 : 1;
}
