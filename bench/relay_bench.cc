// The relay of the real quillmoor-server: throughput of one relayed session against
// a direct loopback TCP connection in the same run, 100 concurrent relayed
// sessions, and the round trip the relay adds.
//
//   relay_bench [--mb 2048] [--sessions 100] [--server PATH]

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/net.h"
#include "bench/server_process.h"
#include "crypto/ed25519.h"
#include "proto/frame.h"
#include "secure/handshake.h"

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
  std::string text = "quillmoor-register|";
  text.append(base::AsChars((*conn)->Binding()));
  proto::Msg hello;
  hello.T = "hello";
  hello.Version = 2;
  hello.Pub = base::Base64Encode(crypto::Ed25519PublicOf(key));
  hello.Sig = base::Base64Encode(*crypto::Ed25519Sign(key, base::AsBytes(text)));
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

// Streams `bytes` from viewer to host; returns MB/s, or -1 when data went wrong.
double Stream(Pipe& p, size_t bytes) {
  constexpr size_t kChunk = 256 * 1024;
  std::atomic<bool> ok{true};
  const auto start = Clock::now();
  std::thread reader([&] {
    base::Bytes buf(kChunk);
    size_t got = 0;
    while (got < bytes) {
      auto n = p.host->Read(buf);
      if (!n) {
        ok = false;
        return;
      }
      for (size_t i = (4096 - got % 4096) % 4096; i < *n; i += 4096) {
        if (buf[i] != static_cast<uint8_t>((got + i) / 4096)) ok = false;
      }
      got += *n;
    }
  });
  base::Bytes chunk(kChunk);
  for (size_t sent = 0; sent < bytes; sent += kChunk) {
    for (size_t i = 0; i < kChunk; i += 4096) chunk[i] = static_cast<uint8_t>((sent + i) / 4096);
    if (!p.viewer->Write(chunk)) {
      ok = false;
      break;
    }
  }
  reader.join();
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  return ok ? static_cast<double>(bytes) / 1e6 / s : -1;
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


}  // namespace

int main(int argc, char** argv) {
  const size_t mb = static_cast<size_t>(bench::FlagNumber(argc, argv, "--mb", 2048));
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
  const double direct_mbs = Stream(direct, mb << 20);
  const double relay_mbs = Stream(relayed, mb << 20);
  std::printf("one session, %zu MiB: direct TCP %.0f MB/s, relay %.0f MB/s (%.0f%%)\n", mb,
              direct_mbs, relay_mbs, relay_mbs / direct_mbs * 100);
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
      if (Stream(p, 16 << 20) < 0) ++errors;
    });
  }
  for (auto& t : threads) t.join();
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%d concurrent relayed sessions x 16 MiB: %d errors, %.0f MB/s in total\n",
              sessions, errors.load(), sessions * 16.0 * 1.048576 / secs);
  srv.Stop();
  return errors == 0 && relay_mbs > 0 ? 0 : 1;
}
