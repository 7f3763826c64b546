#include "server/relay_pipe.h"

#include <gtest/gtest.h>

#include <atomic>

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <future>
#include <thread>

namespace quillmoor::server {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// Two client sockets whose server-side ends are joined by RunPipe on a background
// io_context.
class PipeFixture : public ::testing::Test {
 protected:
  void Start(std::chrono::milliseconds idle, const std::string& early_from_a = "") {
    Start(PipeLimits{idle}, early_from_a);
  }
  void Start(PipeLimits limits, const std::string& early_from_a = "") {
    tcp::acceptor acceptor(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    client_a_.connect(acceptor.local_endpoint());
    tcp::socket server_a = acceptor.accept();
    if (!early_from_a.empty()) asio::write(client_a_, asio::buffer(early_from_a));
    client_b_.connect(acceptor.local_endpoint());
    tcp::socket server_b = acceptor.accept();
    asio::co_spawn(io_, RunPipe(std::move(server_a), std::move(server_b), limits),
                   [this](std::exception_ptr, PipeStats s) { stats_.set_value(s); });
    runner_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    io_.stop();
    if (runner_.joinable()) runner_.join();
  }
  PipeStats WaitStats() {
    auto f = stats_.get_future();
    EXPECT_EQ(f.wait_for(10s), std::future_status::ready);
    return f.get();
  }

  asio::io_context io_;
  asio::io_context client_io_;
  tcp::socket client_a_{client_io_};
  tcp::socket client_b_{client_io_};
  std::promise<PipeStats> stats_;
  std::thread runner_;
};

std::string ReadExactly(tcp::socket& s, size_t n) {
  std::string out(n, '\0');
  asio::read(s, asio::buffer(out));
  return out;
}

TEST_F(PipeFixture, ForwardsEarlyBytesThenBothWaysAndHalfClose) {
  Start(10s, "early");
  EXPECT_EQ(ReadExactly(client_b_, 5), "early");

  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  std::thread writer([&] { asio::write(client_b_, asio::buffer(big)); });
  EXPECT_EQ(ReadExactly(client_a_, big.size()), big);
  writer.join();

  client_a_.shutdown(tcp::socket::shutdown_send);
  std::error_code ec;
  char c;
  asio::read(client_b_, asio::buffer(&c, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
  // The other direction still works after the half-close.
  asio::write(client_b_, asio::buffer("tail", 4));
  EXPECT_EQ(ReadExactly(client_a_, 4), "tail");
  client_b_.close();

  const PipeStats stats = WaitStats();
  EXPECT_EQ(stats.a_to_b, 5u);
  EXPECT_EQ(stats.b_to_a, big.size() + 4);
  EXPECT_FALSE(stats.idle_timeout);
}

TEST_F(PipeFixture, IdlePipeIsClosed) {
  Start(200ms);
  const PipeStats stats = WaitStats();
  EXPECT_TRUE(stats.idle_timeout);
  std::error_code ec;
  char c;
  asio::read(client_a_, asio::buffer(&c, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
}

std::string Pattern(size_t n, int seed) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + seed) % 251);
  return out;
}

// Reads exactly n bytes in small pieces, so that the pipe meets a full socket
// buffer on its way out many times.
std::string ReadSlowly(tcp::socket& s, size_t n) {
  std::string out;
  char piece[1500];
  while (out.size() < n) {
    const size_t got = s.read_some(asio::buffer(piece, std::min(sizeof piece, n - out.size())));
    out.append(piece, got);
  }
  return out;
}

TEST_F(PipeFixture, BothDirectionsAtOnceWithSlowReaders) {
  Start(10s);
  const std::string to_b = Pattern(6 << 20, 1), to_a = Pattern(5 << 20, 7);
  std::thread write_a([&] { asio::write(client_a_, asio::buffer(to_b)); });
  std::thread write_b([&] { asio::write(client_b_, asio::buffer(to_a)); });
  std::string at_a;
  std::thread read_a([&] { at_a = ReadSlowly(client_a_, to_a.size()); });
  const std::string at_b = ReadSlowly(client_b_, to_b.size());
  read_a.join();
  write_a.join();
  write_b.join();
  EXPECT_TRUE(at_b == to_b);  // not EXPECT_EQ: a failure would print megabytes
  EXPECT_TRUE(at_a == to_a);

  client_a_.shutdown(tcp::socket::shutdown_send);
  client_b_.shutdown(tcp::socket::shutdown_send);
  const PipeStats stats = WaitStats();
  EXPECT_EQ(stats.a_to_b, to_b.size());
  EXPECT_EQ(stats.b_to_a, to_a.size());
}

TEST_F(PipeFixture, ResetOnOneSideClosesTheOther) {
  Start(10s);
  asio::write(client_a_, asio::buffer("x", 1));
  EXPECT_EQ(ReadExactly(client_b_, 1), "x");
  client_a_.set_option(asio::socket_base::linger(true, 0));  // close sends a reset
  client_a_.close();
  const PipeStats stats = WaitStats();
  EXPECT_FALSE(stats.idle_timeout);
  std::error_code ec;
  char c;
  asio::read(client_b_, asio::buffer(&c, 1), ec);
  EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
}

// A pipe that reaches its byte or time cap ends for both sides, however busy.
TEST_F(PipeFixture, EndsAtItsByteOrTimeCap) {
  const struct {
    const char* name;
    PipeLimits limits;
  } cases[] = {
      {"bytes", PipeLimits{10s, 1 << 20}},
      {"time", PipeLimits{10s, UINT64_MAX, 300ms}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.limits);
    std::atomic<bool> done{false};
    std::thread writer([&] {  // keeps the pipe busy until it is cut
      const std::string chunk(64 * 1024, 'x');
      std::error_code ec;
      for (int i = 0; i < 2000 && !done && !ec; ++i) {
        asio::write(client_a_, asio::buffer(chunk), ec);
        std::this_thread::sleep_for(1ms);
      }
      client_a_.shutdown(tcp::socket::shutdown_send, ec);  // uncut, the reader sees the end
    });
    std::error_code ec;
    std::string sink(64 * 1024, '\0');
    size_t got = 0;
    for (int i = 0; i < 100000 && !ec; ++i) got += client_b_.read_some(asio::buffer(sink), ec);
    done = true;
    writer.join();
    const PipeStats stats = WaitStats();
    EXPECT_TRUE(stats.over_limit);
    EXPECT_LT(got, 64u << 20);
    TearDown();
    io_.restart();
    client_a_ = tcp::socket(client_io_);
    client_b_ = tcp::socket(client_io_);
    stats_ = {};
  }
}

}  // namespace
}  // namespace quillmoor::server
