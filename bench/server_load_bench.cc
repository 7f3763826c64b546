// Load on the real quillmoor-server: N devices register as fast as the server takes
// them over the secure channel, then stay connected and ping every 25 s. Prints
// registrations per second during the ramp, server memory per connection and
// server CPU while idle.
//
// This one thread plays every device and spends more CPU per registration than
// the server does. Started all at once, the emulated devices would answer the
// server's handshake steps thousands of places back in this thread's queue, later
// than the server's handshake deadline, which a real device never does; so at most
// --in-flight devices are between connecting and their welcome at any time.
//
//   server_load_bench [--devices 10000] [--in-flight 256] [--idle-seconds 60] [--server PATH]

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "bench/server_process.h"
#include "crypto/ed25519.h"
#include "server/secure_session.h"
#include "server/testing/hello.h"

namespace {

using namespace quillmoor;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);
// Spreads devices over 127.0.0.1 to 127.0.4.0 like many offices: the server takes
// at most ten new device keys at once from one address.
constexpr int kSourceAddresses = 1024;

struct Totals {
  int launched = 0;
  int registered = 0;
  int failed = 0;
  int dropped = 0;
  Clock::time_point last_registration;
  std::string first_error;
};

struct Setup {
  int port;
  crypto::Ed25519PublicKey server_key;
  std::chrono::seconds ping_every{25};
};

asio::awaitable<bool> Register(tcp::socket& sock, server::SecureSession& session,
                               const crypto::Ed25519PrivateKey& key, int i) {
  proto::Msg hello =
      server::testing::SignedHello(key, session.Binding(), "PC-" + std::to_string(i));
  hello.App = "QUILLMOOR-VERSION=1.4.2;";
  const auto deadline = Clock::now() + std::chrono::seconds(300);
  if (!co_await session.WriteMsg(sock, hello, deadline)) co_return false;
  auto welcome = co_await session.ReadMsg(sock, deadline);
  co_return welcome && welcome->T == "welcome" && !welcome->ID.empty();
}

asio::awaitable<void> Pinger(tcp::socket& sock, server::SecureSession& session, Setup setup,
                             int i) {
  asio::steady_timer timer(sock.get_executor());
  timer.expires_after(std::chrono::milliseconds(i * 7919 % 25000));  // spread the pings
  for (;;) {
    if (std::get<0>(co_await timer.async_wait(kNoThrow))) co_return;
    proto::Msg ping;
    ping.T = "ping";
    if (!co_await session.WriteMsg(sock, ping, Clock::now() + std::chrono::seconds(30))) co_return;
    timer.expires_after(setup.ping_every);
  }
}

asio::awaitable<void> Reader(tcp::socket& sock, server::SecureSession& session) {
  for (;;) {
    auto m = co_await session.ReadMsg(sock, Clock::now() + std::chrono::seconds(120));
    if (!m) co_return;
  }
}

// Starts the next device, if any are left; each device calls it once it has
// registered or failed, which keeps the number in flight constant.
using Launch = std::function<void()>;

asio::awaitable<void> Device(Setup setup, int i, Totals& totals, bool& stop, Launch next) {
  auto key = crypto::Ed25519Generate();
  tcp::socket sock(co_await asio::this_coro::executor);
  sock.open(tcp::v4());
  const auto source = asio::ip::address_v4(0x7f000001u + static_cast<uint32_t>(i % kSourceAddresses));
  sock.bind(tcp::endpoint(source, 0));
  auto fail = [&](const std::string& why) {
    ++totals.failed;
    if (totals.first_error.empty()) totals.first_error = why;
    next();
  };
  auto [ec] = co_await sock.async_connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(setup.port)), kNoThrow);
  if (ec) co_return fail("connect: " + ec.message());
  const uint8_t kind = 'C';
  if (co_await server::WriteAll(sock, {&kind, 1}, Clock::now() + std::chrono::seconds(300))) {
    co_return fail("kind byte");
  }
  secure::Config cfg;
  cfg.Label = "control";
  cfg.VerifyKey = setup.server_key;
  auto session = co_await server::SecureSession::Connect(sock, cfg, Clock::now() + std::chrono::seconds(300));
  if (!session) co_return fail("handshake: " + session.error().Text());
  if (!co_await Register(sock, *session, *key, i)) co_return fail("registration");
  ++totals.registered;
  totals.last_registration = Clock::now();
  next();
  co_await (Reader(sock, *session) || Pinger(sock, *session, setup, i));
  if (!stop) ++totals.dropped;
}


}  // namespace

int main(int argc, char** argv) {
  const int devices = static_cast<int>(bench::FlagNumber(argc, argv, "--devices", 10000));
  const int in_flight =
      std::max(1, static_cast<int>(bench::FlagNumber(argc, argv, "--in-flight", 256)));
  const int idle_seconds = static_cast<int>(bench::FlagNumber(argc, argv, "--idle-seconds", 60));
  const std::string binary = bench::ServerBinaryFlag(argc, argv);
  bench::RaiseFileLimit();
  auto srv = bench::ServerProcess::Start(binary);
  base::Bytes key_bytes;
  base::Base64Decode(srv.public_key, key_bytes);
  Setup setup{srv.port, {}};
  std::copy(key_bytes.begin(), key_bytes.end(), setup.server_key.begin());

  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long rss_before = srv.RssKiB();
  const double cpu_start = srv.CpuSeconds();
  asio::io_context io(1);
  Totals totals;
  bool stop = false;
  const auto ramp_start = Clock::now();
  Launch launch = [&] {
    if (totals.launched >= devices) return;
    const int i = totals.launched++;
    asio::co_spawn(io, Device(setup, i, totals, stop, launch), asio::detached);
  };
  for (int i = 0; i < in_flight; ++i) launch();
  // Ramp: run until every device registered or failed (bounded).
  while (totals.registered + totals.failed < devices && Clock::now() - ramp_start < std::chrono::minutes(5)) {
    io.run_for(std::chrono::milliseconds(100));
  }
  const double ramp_s = std::chrono::duration<double>(totals.last_registration - ramp_start).count();
  const long rss_after = srv.RssKiB();
  const double cpu0 = srv.CpuSeconds();
  const double ramp_cpu = cpu0 - cpu_start;
  const auto idle_start = Clock::now();
  io.run_for(std::chrono::seconds(idle_seconds));
  const double idle_s = std::chrono::duration<double>(Clock::now() - idle_start).count();
  const double idle_cpu = (srv.CpuSeconds() - cpu0) / idle_s * 100;
  const long rss_end = srv.RssKiB();
  stop = true;

  std::printf("devices: %d registered, %d failed%s%s, %d dropped while idle\n", totals.registered,
              totals.failed, totals.first_error.empty() ? "" : " (first: ",
              totals.first_error.empty() ? "" : (totals.first_error + ")").c_str(), totals.dropped);
  std::printf("ramp: %.2f s, %.0f registrations/s; server CPU %.2f s (%.0f us per registration)\n",
              ramp_s, totals.registered / ramp_s, ramp_cpu, ramp_cpu * 1e6 / std::max(1, totals.registered));
  std::printf("server RSS: %ld KiB before, %ld KiB after ramp, %ld KiB after idle -> %.1f KiB per device\n",
              rss_before, rss_after, rss_end,
              static_cast<double>(rss_end - rss_before) / std::max(1, totals.registered));
  std::printf("server CPU while idle and pinging (%d s): %.2f%% of one core\n", idle_seconds, idle_cpu);
  srv.Stop();
  return totals.failed == 0 && totals.dropped == 0 ? 0 : 1;
}
