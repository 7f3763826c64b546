#include "server/relay_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>

#include "server/async_io.h"

namespace quillmoor::server {
namespace {

using asio::ip::tcp;
using Clock = SteadyClock;
using namespace asio::experimental::awaitable_operators;
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

// 1 MiB: the largest an unprivileged process gets by default (pipe-max-size);
// 64 KiB, 256 KiB and 4 MiB measured no better on loopback.
constexpr int kPipeSize = 1 << 20;
// Bytes one direction moves before the other connections on the thread get a turn.
constexpr uint64_t kBytesBeforeYield = 4 << 20;

// A kernel pipe used as the splice buffer of one direction.
class KernelPipe {
 public:
  KernelPipe() {
    if (pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) {
      fds_[0] = fds_[1] = -1;
      return;
    }
    // Best effort: an unprivileged process may be refused above pipe-max-size.
    int size = fcntl(fds_[1], F_SETPIPE_SZ, kPipeSize);
    if (size < 0) size = fcntl(fds_[1], F_GETPIPE_SZ);
    capacity_ = size > 0 ? static_cast<size_t>(size) : 4096;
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
  size_t capacity() const { return capacity_; }

 private:
  int fds_[2];
  size_t capacity_ = 0;
};

struct Shared {
  Clock::time_point last_activity = Clock::now();
  uint64_t moved = 0;  // both ways
  uint64_t max_bytes;
};

enum class DirectionEnd { kEof, kError, kLimit };

// Outcome of one non-blocking splice.
enum class Step { kMoved, kWouldBlock, kEnd, kError };

// No SPLICE_F_MORE: TCP would hold the tail of a burst back until the next write,
// which may never come while the other side waits for it.
Step SpliceOnce(int from, int to, size_t max, size_t& moved) {
  const ssize_t n = splice(from, nullptr, to, nullptr, max, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
  if (n > 0) {
    moved = static_cast<size_t>(n);
    return Step::kMoved;
  }
  if (n == 0) return Step::kEnd;
  return errno == EAGAIN || errno == EINTR ? Step::kWouldBlock : Step::kError;
}

// One direction: src -> kernel pipe -> dst until src ends (and everything read has
// been passed on) or anything fails. Each round reads what src has and writes what
// the pipe holds; it sleeps only when neither side can move, on dst while the pipe
// holds bytes (src's excess waits in its socket buffer), else on src.
asio::awaitable<DirectionEnd> Forward(tcp::socket& src, tcp::socket& dst, uint64_t& count,
                                      Shared& shared) {
  KernelPipe pipe;
  if (!pipe.ok()) co_return DirectionEnd::kError;
  size_t in_pipe = 0;
  bool src_open = true;
  uint64_t since_yield = 0;
  for (;;) {
    bool moved_any = false;
    if (src_open && in_pipe < pipe.capacity()) {
      size_t n = 0;
      switch (SpliceOnce(src.native_handle(), pipe.write_end(), pipe.capacity() - in_pipe, n)) {
        case Step::kMoved: in_pipe += n; moved_any = true; break;
        case Step::kEnd: src_open = false; break;
        case Step::kWouldBlock: break;  // src empty, or the pipe ran out of slots
        case Step::kError: co_return DirectionEnd::kError;
      }
    }
    if (in_pipe > 0) {
      size_t n = 0;
      switch (SpliceOnce(pipe.read_end(), dst.native_handle(), in_pipe, n)) {
        case Step::kMoved:
          in_pipe -= n;
          count += n;
          shared.moved += n;
          since_yield += n;
          moved_any = true;
          break;
        case Step::kWouldBlock: break;  // dst's send buffer is full
        case Step::kEnd:  // the pipe holds bytes, so this cannot be an end
        case Step::kError: co_return DirectionEnd::kError;
      }
    }
    if (!src_open && in_pipe == 0) co_return DirectionEnd::kEof;
    if (shared.moved >= shared.max_bytes) co_return DirectionEnd::kLimit;
    if (moved_any) {
      shared.last_activity = Clock::now();
      if (since_yield >= kBytesBeforeYield) {
        since_yield = 0;
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      }
      continue;
    }
    auto [ec] = in_pipe > 0
                    ? co_await dst.async_wait(tcp::socket::wait_write, kNoThrow)
                    : co_await src.async_wait(tcp::socket::wait_read, kNoThrow);
    if (ec) co_return DirectionEnd::kError;
  }
}

// Forward, then pass an end of stream on as a half-close. Completes only on error,
// so that the pipe as a whole ends on the first error but survives one clean end.
asio::awaitable<void> ForwardUntilError(tcp::socket& src, tcp::socket& dst, uint64_t& count,
                                        Shared& shared, int& ended) {
  const DirectionEnd end = co_await Forward(src, dst, count, shared);
  if (end != DirectionEnd::kEof || ++ended == 2) co_return;
  std::error_code ignored;
  dst.shutdown(tcp::socket::shutdown_send, ignored);
  asio::steady_timer forever(co_await asio::this_coro::executor, Clock::duration::max());
  co_await forever.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

}  // namespace

// Completes after `d` (a duration too long to count is never reached).
asio::awaitable<void> Lifetime(Clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  if (d > std::chrono::hours(24 * 365 * 100)) d = std::chrono::hours(24 * 365 * 100);
  timer.expires_after(d);
  co_await timer.async_wait(kNoThrow);
}

asio::awaitable<PipeStats> RunPipe(tcp::socket a, tcp::socket b, PipeLimits limits) {
  PipeStats stats;
  Shared shared{Clock::now(), 0, limits.max_bytes};
  int ended = 0;
  std::error_code ec;
  a.native_non_blocking(true, ec);
  b.native_non_blocking(true, ec);
  auto result = co_await (ForwardUntilError(a, b, stats.a_to_b, shared, ended) ||
                          ForwardUntilError(b, a, stats.b_to_a, shared, ended) ||
                          UntilIdle(shared.last_activity, limits.idle) ||
                          Lifetime(limits.max_duration));
  if (result.index() == 2) stats.idle_timeout = std::get<2>(result);
  stats.over_limit = result.index() == 3 || shared.moved >= limits.max_bytes;
  a.close(ec);
  b.close(ec);
  co_return stats;
}

}  // namespace quillmoor::server
