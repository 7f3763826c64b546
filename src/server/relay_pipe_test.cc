#include "server/relay_pipe.h"

#include <gtest/gtest.h>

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
    tcp::acceptor acceptor(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    client_a_.connect(acceptor.local_endpoint());
    tcp::socket server_a = acceptor.accept();
    if (!early_from_a.empty()) asio::write(client_a_, asio::buffer(early_from_a));
    client_b_.connect(acceptor.local_endpoint());
    tcp::socket server_b = acceptor.accept();
    asio::co_spawn(io_, RunPipe(std::move(server_a), std::move(server_b), idle),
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

}  // namespace
}  // namespace quillmoor::server
