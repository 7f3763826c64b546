// Delivery latency of the datagram connection (kcp::Conn) under packet loss,
// against TCP on the same path.
//
//   kcp_loss_bench receive --kcp LOCAL --kcp-peer PEER --tcp LISTEN [--seconds 30]
//                          [--dump PREFIX]
//   kcp_loss_bench send --kcp LOCAL --kcp-peer PEER --tcp SERVER [--seconds 30]
//   kcp_loss_bench forwarder [--seconds 30] [--loss 2] [--delay-ms 10] [--seed 1]
//
// receive / send: two processes, normally in the two network namespaces that
// bench/kcp_loss_bench.sh builds (their input hooks drop packets at random). The
// sender writes one 1 KiB message every 10 ms over a kcp::Conn and over a TCP
// connection at the same time. Each message carries its send time on
// CLOCK_MONOTONIC, which network namespaces share, so the receiver measures the
// delivery latency of every message and prints p50/p90/p99/p99.9/max of both.
//
// forwarder: both ends of one kcp::Conn pair in this process on 127.0.0.1, joined
// by a UDP forwarder that holds every datagram for --delay-ms in each direction
// and drops --loss percent of them (seeded); KCP only.
//
// Exits 1 on any transport error or message out of order.

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/bytes.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/net.h"
#include "base/stream.h"
#include "bench/server_process.h"
#include "kcp/conn.h"
#include "kcp/link_sim.h"

namespace {

using namespace quillmoor;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr size_t kMessageSize = 1024;
constexpr milliseconds kPeriod(10);
constexpr uint32_t kConv = 0x51B0;
constexpr uint32_t kMagic = 0x424C4D51;  // "QMLB"
constexpr uint8_t kDoneByte = 'D';
// Time allowed beyond the sending period for the last messages and the goodbye.
constexpr seconds kGrace(30);
constexpr seconds kLinger(5);

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "kcp_loss_bench: %s\n", why.c_str());
  std::exit(1);
}

int64_t MonoNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// ---- Messages: magic, sequence number, count, send time; filler to 1 KiB.

struct Header {
  uint64_t seq = 0;
  uint64_t total = 0;
  int64_t sent_ns = 0;
};

void EncodeMessage(uint8_t* p, const Header& h) {
  base::StoreLE32(p, kMagic);
  base::StoreLE64(p + 4, h.seq);
  base::StoreLE64(p + 12, h.total);
  base::StoreLE64(p + 20, static_cast<uint64_t>(h.sent_ns));
  std::memset(p + 28, static_cast<int>(h.seq & 0xFF), kMessageSize - 28);
}

std::optional<Header> DecodeMessage(const uint8_t* p) {
  if (base::LoadLE32(p) != kMagic) return std::nullopt;
  return Header{base::LoadLE64(p + 4), base::LoadLE64(p + 12),
                static_cast<int64_t>(base::LoadLE64(p + 20))};
}

// ---- Sender and receiver of one stream.

struct SendReport {
  int64_t max_late_ns = 0;  // worst lateness of a write against its schedule
};

// Writes `total` messages, one per kPeriod from `start`, then waits for the
// receiver's done byte.
base::Result<SendReport> WriteMessages(base::Stream& s, uint64_t total, base::TimePoint start) {
  SendReport report;
  std::vector<uint8_t> msg(kMessageSize);
  for (uint64_t i = 0; i < total; ++i) {
    const base::TimePoint due = start + i * kPeriod;
    std::this_thread::sleep_until(due);
    report.max_late_ns = std::max<int64_t>(report.max_late_ns, (base::Now() - due).count());
    EncodeMessage(msg.data(), {i, total, MonoNs()});
    if (auto st = base::WriteAll(s, msg); !st) return base::Fail(st.error());
  }
  uint8_t done = 0;
  s.SetReadDeadline(base::After(kGrace));
  if (auto st = base::ReadFull(s, {&done, 1}); !st) return base::Fail(st.error());
  if (done != kDoneByte) return base::Fail("unexpected reply from the receiver");
  return report;
}

// WriteMessages, then closes `s` so that the receiver stops waiting.
base::Result<SendReport> SendPaced(base::Stream& s, uint64_t total, base::TimePoint start) {
  base::Result<SendReport> r = WriteMessages(s, total, start);
  s.Close();
  return r;
}

// Reads messages until the last one, recording each one's latency in ns, then
// answers with the done byte and waits (briefly) for the sender to close.
base::Result<std::vector<int64_t>> ReceiveAll(base::Stream& s, base::TimePoint deadline) {
  std::vector<int64_t> latencies;
  std::vector<uint8_t> msg(kMessageSize);
  s.SetReadDeadline(deadline);
  for (uint64_t expect = 0;; ++expect) {
    if (auto st = base::ReadFull(s, msg); !st) return base::Fail(st.error());
    const int64_t now = MonoNs();
    const std::optional<Header> h = DecodeMessage(msg.data());
    if (!h || h->seq != expect) return base::Fail("message out of order or damaged");
    if (latencies.empty()) latencies.reserve(std::min<uint64_t>(h->total, 1 << 20));
    latencies.push_back(now - h->sent_ns);
    if (h->seq + 1 == h->total) break;
  }
  if (auto st = base::WriteAll(s, {&kDoneByte, 1}); !st) return base::Fail(st.error());
  // The done byte may need retransmitting: keep the connection until the sender
  // closes its side or kLinger passes.
  const base::TimePoint linger_end = base::After(kLinger);
  s.SetReadDeadline(linger_end);
  uint8_t rest = 0;
  while (base::Now() < linger_end && s.Read({&rest, 1})) {
  }
  return latencies;
}

// ---- Figures.

struct Summary {
  size_t count = 0;
  double p50 = 0, p90 = 0, p99 = 0, p999 = 0, max = 0, mean = 0;  // ms
  size_t over_5ms = 0;
};

// Nearest-rank percentiles.
Summary Summarize(std::vector<int64_t> ns) {
  Summary s;
  s.count = ns.size();
  if (ns.empty()) return s;
  std::sort(ns.begin(), ns.end());
  auto rank = [&](double p) {
    const size_t k = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(ns.size())));
    return static_cast<double>(ns[std::max<size_t>(k, 1) - 1]) / 1e6;
  };
  s.p50 = rank(50);
  s.p90 = rank(90);
  s.p99 = rank(99);
  s.p999 = rank(99.9);
  s.max = static_cast<double>(ns.back()) / 1e6;
  double sum = 0;
  for (int64_t v : ns) {
    sum += static_cast<double>(v);
    if (v > 5'000'000) ++s.over_5ms;
  }
  s.mean = sum / static_cast<double>(ns.size()) / 1e6;
  return s;
}

void Dump(const std::string& path, const std::vector<int64_t>& ns) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) Die("cannot write " + path);
  for (size_t i = 0; i < ns.size(); ++i) std::fprintf(f, "%zu %.3f\n", i, ns[i] / 1e6);
  std::fclose(f);
}

void PrintHeader() {
  std::printf("%-10s %8s %8s %8s %8s %8s %9s %8s %6s\n", "transport", "messages", "mean_ms",
              "p50_ms", "p90_ms", "p99_ms", "p99.9_ms", "max_ms", ">5ms");
}

void PrintRow(const char* name, const Summary& s) {
  std::printf("%-10s %8zu %8.2f %8.2f %8.2f %8.2f %9.2f %8.2f %6zu\n", name, s.count, s.mean,
              s.p50, s.p90, s.p99, s.p999, s.max, s.over_5ms);
}

// ---- Connections.

kcp::Options KcpOptions() {
  static const std::string kBye = "kcp_loss_bench bye";
  kcp::Options o;
  o.CloseMsg.assign(kBye.begin(), kBye.end());
  o.IsClose = [](base::ByteSpan d) { return base::AsChars(d) == kBye; };
  return o;
}

std::unique_ptr<kcp::Conn> OpenKcp(std::unique_ptr<base::UdpSocket> sock, base::NetAddr peer) {
  (void)sock->SetBufferSizes(1 << 20, 1 << 20);
  auto c = kcp::NewConn(std::move(sock), peer, kConv, KcpOptions());
  if (!c) Die(c.error().Text());
  return std::move(*c);
}

std::unique_ptr<kcp::Conn> OpenKcp(const std::string& local, const std::string& peer) {
  auto sock = base::UdpSocket::Bind(local);
  if (!sock) Die("udp " + local + ": " + sock.error().Text());
  const std::optional<base::NetAddr> to = base::NetAddr::Parse(peer);
  if (!to) Die("bad --kcp-peer " + peer);
  return OpenKcp(std::move(*sock), *to);
}

// The receiver may still be starting: retries for 10 s.
std::unique_ptr<base::TcpConn> DialWithRetry(const std::string& addr) {
  const base::TimePoint give_up = base::After(seconds(10));
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto c = base::DialTcp(addr, base::After(seconds(2)));
    if (c) {
      (void)(*c)->SetNoDelay(true);
      return std::move(*c);
    }
    if (base::Now() > give_up) Die("tcp " + addr + ": " + c.error().Text());
    std::this_thread::sleep_for(milliseconds(100));
  }
  Die("tcp " + addr + ": no connection");
}

std::string Flag(int argc, char** argv, const char* name) {
  std::string v = bench::FlagText(argc, argv, name, "");
  if (v.empty()) Die(std::string("missing ") + name);
  return v;
}

uint64_t MessageCount(int argc, char** argv) {
  return static_cast<uint64_t>(std::max(1L, bench::FlagNumber(argc, argv, "--seconds", 30))) *
         (seconds(1) / kPeriod);
}

// ---- Modes.

// Receives both streams at once and prints their latency figures.
int RunReceive(int argc, char** argv) {
  const uint64_t total = MessageCount(argc, argv);
  auto listener = base::TcpListener::Listen(Flag(argc, argv, "--tcp"));
  if (!listener) Die(listener.error().Text());
  std::unique_ptr<kcp::Conn> kcp_conn =
      OpenKcp(Flag(argc, argv, "--kcp"), Flag(argc, argv, "--kcp-peer"));
  std::printf("ready\n");
  std::fflush(stdout);

  const base::TimePoint deadline = base::After(kPeriod * total + 2 * kGrace);
  base::Result<std::vector<int64_t>> kcp_lat = base::Fail("not run"), tcp_lat = kcp_lat;
  {
    std::jthread kcp_rx([&] { kcp_lat = ReceiveAll(*kcp_conn, deadline); });
    auto tcp_conn = (*listener)->Accept(base::After(kGrace));
    if (!tcp_conn) Die("tcp accept: " + tcp_conn.error().Text());
    tcp_lat = ReceiveAll(**tcp_conn, deadline);
  }
  kcp_conn->Close();
  if (!kcp_lat) Die("kcp: " + kcp_lat.error().Text());
  if (!tcp_lat) Die("tcp: " + tcp_lat.error().Text());
  if (const std::string dump = bench::FlagText(argc, argv, "--dump", ""); !dump.empty()) {
    Dump(dump + ".kcp.txt", *kcp_lat);
    Dump(dump + ".tcp.txt", *tcp_lat);
  }
  const Summary k = Summarize(*kcp_lat), t = Summarize(*tcp_lat);
  PrintHeader();
  PrintRow("kcp", k);
  PrintRow("tcp", t);
  std::printf("kcp p99 / tcp p99 = %.2f (target: at most 0.50)\n", t.p99 > 0 ? k.p99 / t.p99 : 0);
  return 0;
}

// Sends both streams on one schedule.
int RunSend(int argc, char** argv) {
  const uint64_t total = MessageCount(argc, argv);
  std::unique_ptr<kcp::Conn> kcp_conn =
      OpenKcp(Flag(argc, argv, "--kcp"), Flag(argc, argv, "--kcp-peer"));
  std::unique_ptr<base::TcpConn> tcp_conn = DialWithRetry(Flag(argc, argv, "--tcp"));
  const base::TimePoint start = base::After(milliseconds(100));
  base::Result<SendReport> kcp_rep = base::Fail("not run"), tcp_rep = kcp_rep;
  {
    std::jthread kcp_tx([&] { kcp_rep = SendPaced(*kcp_conn, total, start); });
    tcp_rep = SendPaced(*tcp_conn, total, start);
  }
  if (!kcp_rep) Die("kcp: " + kcp_rep.error().Text());
  if (!tcp_rep) Die("tcp: " + tcp_rep.error().Text());
  std::printf("sent %llu messages per transport; worst write lateness: kcp %.2f ms, tcp %.2f ms\n",
              static_cast<unsigned long long>(total), kcp_rep->max_late_ns / 1e6,
              tcp_rep->max_late_ns / 1e6);
  return 0;
}

// ---- The forwarder mode.

std::unique_ptr<base::UdpSocket> BindLoopback() {
  auto s = base::UdpSocket::Bind("127.0.0.1:0");
  if (!s) Die(s.error().Text());
  return std::move(*s);
}

// One direction of a delaying forwarder: datagrams read on `in` are held for
// `delay` (so order is kept) and sent on `out` to `to`; a seeded share is dropped.
class DelayPipe {
 public:
  DelayPipe(base::UdpSocket& in, base::UdpSocket& out, base::NetAddr to, base::Duration delay,
            double loss_percent, uint64_t seed)
      : in_(in), out_(out), to_(to), delay_(delay), loss_(loss_percent), rng_(seed) {
    writer_ = std::jthread([this] { WriteLoop(); });
    reader_ = std::jthread([this] { ReadLoop(); });
  }
  // The owner closes `in` first, which ends the reader.
  ~DelayPipe() {
    reader_.join();
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
    }
    cv_.notify_all();
  }
  uint64_t dropped() const { return dropped_; }
  uint64_t passed() const { return passed_; }

 private:
  static constexpr size_t kMaxHeld = 10'000;
  struct Held {
    base::TimePoint due;
    base::Bytes data;
  };

  void ReadLoop() {
    base::Bytes buf(4096);
    for (;;) {
      auto n = in_.ReadFrom(buf, nullptr);
      if (!n) {
        if (n.error().Is(base::ErrDatagramTooLarge)) continue;
        return;
      }
      if (rng_.Chance(loss_)) {
        ++dropped_;
        continue;
      }
      std::lock_guard lock(mu_);
      if (held_.size() >= kMaxHeld) continue;
      held_.push_back({base::Now() + delay_, base::Bytes(buf.begin(), buf.begin() + *n)});
      cv_.notify_one();
    }
  }

  void WriteLoop() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return stopped_ || !held_.empty(); });
      if (stopped_) return;
      if (base::Now() < held_.front().due) {
        cv_.wait_until(lock, held_.front().due, [this] { return stopped_; });
        continue;
      }
      Held h = std::move(held_.front());
      held_.pop_front();
      lock.unlock();
      (void)out_.WriteTo(h.data, to_);
      ++passed_;
      lock.lock();
    }
  }

  base::UdpSocket& in_;
  base::UdpSocket& out_;
  const base::NetAddr to_;
  const base::Duration delay_;
  const double loss_;
  kcp::sim::Rng rng_;  // reader thread only
  std::atomic<uint64_t> dropped_{0}, passed_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Held> held_;
  bool stopped_ = false;
  std::jthread writer_;
  std::jthread reader_;
};

// A forwarder on 127.0.0.1 between node A and node B: A sends to AFacing(), B to
// BFacing(); each direction is a DelayPipe with its own seed.
class DelayLink {
 public:
  DelayLink(base::NetAddr a, base::NetAddr b, base::Duration one_way, double loss_percent,
            uint64_t seed)
      : a_side_(BindLoopback()), b_side_(BindLoopback()) {
    to_b_ = std::make_unique<DelayPipe>(*a_side_, *b_side_, b, one_way, loss_percent, seed);
    to_a_ = std::make_unique<DelayPipe>(*b_side_, *a_side_, a, one_way, loss_percent, seed + 1);
  }
  ~DelayLink() {
    a_side_->Close();
    b_side_->Close();
    to_b_.reset();
    to_a_.reset();
  }
  base::NetAddr AFacing() const { return a_side_->LocalAddr(); }
  base::NetAddr BFacing() const { return b_side_->LocalAddr(); }
  uint64_t dropped() const { return to_a_->dropped() + to_b_->dropped(); }
  uint64_t passed() const { return to_a_->passed() + to_b_->passed(); }

 private:
  std::unique_ptr<base::UdpSocket> a_side_, b_side_;
  std::unique_ptr<DelayPipe> to_b_, to_a_;
};

// KCP alone through the delaying forwarder, both ends in this process.
int RunForwarder(int argc, char** argv) {
  const uint64_t total = MessageCount(argc, argv);
  const double loss = std::atof(bench::FlagText(argc, argv, "--loss", "2").c_str());
  const long delay_ms = bench::FlagNumber(argc, argv, "--delay-ms", 10);
  const uint64_t seed = static_cast<uint64_t>(bench::FlagNumber(argc, argv, "--seed", 1));
  auto rx_sock = BindLoopback(), tx_sock = BindLoopback();
  const base::NetAddr rx_addr = rx_sock->LocalAddr(), tx_addr = tx_sock->LocalAddr();
  auto link = std::make_unique<DelayLink>(rx_addr, tx_addr, milliseconds(delay_ms), loss, seed);
  auto rx = OpenKcp(std::move(rx_sock), link->AFacing());
  auto tx = OpenKcp(std::move(tx_sock), link->BFacing());

  const base::TimePoint deadline = base::After(kPeriod * total + 2 * kGrace);
  base::Result<std::vector<int64_t>> lat = base::Fail("not run");
  base::Result<SendReport> rep = base::Fail("not run");
  {
    std::jthread receiver([&] { lat = ReceiveAll(*rx, deadline); });
    rep = SendPaced(*tx, total, base::After(milliseconds(100)));
  }
  rx->Close();
  const uint64_t dropped = link->dropped(), passed = link->passed();
  link.reset();
  if (!rep) Die("send: " + rep.error().Text());
  if (!lat) Die("receive: " + lat.error().Text());
  std::printf("forwarder: %ld ms each way, %.1f%% loss (seed %llu): %llu datagrams passed, "
              "%llu dropped; worst write lateness %.2f ms\n",
              delay_ms, loss, static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(passed), static_cast<unsigned long long>(dropped),
              rep->max_late_ns / 1e6);
  PrintHeader();
  PrintRow("kcp", Summarize(*lat));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "receive") return RunReceive(argc, argv);
  if (mode == "send") return RunSend(argc, argv);
  if (mode == "forwarder") return RunForwarder(argc, argv);
  std::fprintf(stderr,
               "usage: kcp_loss_bench receive|send --kcp LOCAL --kcp-peer PEER --tcp ADDR "
               "[--seconds 30] [--dump PREFIX]\n"
               "       kcp_loss_bench forwarder [--seconds 30] [--loss 2] [--delay-ms 10] "
               "[--seed 1]\n");
  return 2;
}
