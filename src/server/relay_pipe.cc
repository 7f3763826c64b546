#include "server/relay_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>

namespace quillmoor::server {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace asio::experimental::awaitable_operators;

constexpr size_t kSpliceChunk = 1 << 20;
constexpr int kPipeSize = 1 << 20;
constexpr int kBurstBeforeYield = 16;

// A kernel pipe used as the splice buffer of one direction.
class KernelPipe {
 public:
  KernelPipe() {
    if (pipe2(fds_, O_NONBLOCK | O_CLOEXEC) == 0) {
      fcntl(fds_[1], F_SETPIPE_SZ, kPipeSize);  // best effort; the default also works
    } else {
      fds_[0] = fds_[1] = -1;
    }
  }
  ~KernelPipe() {
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  KernelPipe(const KernelPipe&) = delete;
  KernelPipe& operator=(const KernelPipe&) = delete;

  bool ok() const { return fds_[0] >= 0; }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }

 private:
  int fds_[2];
};

struct Shared {
  Clock::time_point last_activity = Clock::now();
};

enum class DirectionEnd { kEof, kError };

// Moves `n` bytes from the pipe to `dst`, waiting while `dst` is full.
asio::awaitable<bool> Drain(KernelPipe& pipe, tcp::socket& dst, ssize_t n) {
  while (n > 0) {
    const ssize_t m = splice(pipe.read_end(), nullptr, dst.native_handle(), nullptr,
                             static_cast<size_t>(n), SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (m > 0) {
      n -= m;
      continue;
    }
    if (m < 0 && errno == EAGAIN) {
      auto [ec] = co_await dst.async_wait(tcp::socket::wait_write, asio::experimental::as_tuple(asio::use_awaitable));
      if (ec) co_return false;
      continue;
    }
    co_return false;
  }
  co_return true;
}

// One direction: src -> dst until src ends or anything fails.
asio::awaitable<DirectionEnd> Forward(tcp::socket& src, tcp::socket& dst, uint64_t& count,
                                      Shared& shared) {
  KernelPipe pipe;
  if (!pipe.ok()) co_return DirectionEnd::kError;
  int burst = 0;
  for (;;) {
    const ssize_t n = splice(src.native_handle(), nullptr, pipe.write_end(), nullptr,
                             kSpliceChunk, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (n == 0) co_return DirectionEnd::kEof;
    if (n < 0) {
      if (errno != EAGAIN) co_return DirectionEnd::kError;
      auto [ec] = co_await src.async_wait(tcp::socket::wait_read, asio::experimental::as_tuple(asio::use_awaitable));
      if (ec) co_return DirectionEnd::kError;
      continue;
    }
    if (!co_await Drain(pipe, dst, n)) co_return DirectionEnd::kError;
    count += static_cast<uint64_t>(n);
    shared.last_activity = Clock::now();
    if (++burst == kBurstBeforeYield) {  // let other connections on this thread run
      burst = 0;
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
  }
}

// Forward, then pass an end of stream on as a half-close. Completes only on error,
// so that the pipe as a whole ends on the first error but survives one clean end.
asio::awaitable<void> ForwardUntilError(tcp::socket& src, tcp::socket& dst, uint64_t& count,
                                        Shared& shared, int& ended) {
  const DirectionEnd end = co_await Forward(src, dst, count, shared);
  if (end == DirectionEnd::kError || ++ended == 2) co_return;
  std::error_code ignored;
  dst.shutdown(tcp::socket::shutdown_send, ignored);
  asio::steady_timer forever(co_await asio::this_coro::executor, Clock::duration::max());
  co_await forever.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

asio::awaitable<bool> Watchdog(Shared& shared, Clock::duration idle) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    const auto deadline = shared.last_activity + idle;
    if (Clock::now() >= deadline) co_return true;
    timer.expires_at(deadline);
    auto [ec] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) co_return false;
  }
}

}  // namespace

asio::awaitable<PipeStats> RunPipe(tcp::socket a, tcp::socket b, Clock::duration idle) {
  PipeStats stats;
  Shared shared;
  int ended = 0;
  std::error_code ec;
  a.native_non_blocking(true, ec);
  b.native_non_blocking(true, ec);
  auto result = co_await (ForwardUntilError(a, b, stats.a_to_b, shared, ended) ||
                          ForwardUntilError(b, a, stats.b_to_a, shared, ended) ||
                          Watchdog(shared, idle));
  if (result.index() == 2) stats.idle_timeout = std::get<2>(result);
  a.close(ec);
  b.close(ec);
  co_return stats;
}

}  // namespace quillmoor::server
