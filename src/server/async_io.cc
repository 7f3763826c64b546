/*
 * Implements ReadExact and WriteAll on one shared loop, Transfer, which calls a non-blocking
 * read_some or write_some until the whole span has moved. Only when the socket reports would_block
 * or try_again does it await WaitReady, which races the socket's readiness against a steady_timer
 * set to the deadline. Bytes moved without waiting count toward a yield through asio::post after
 * each megabyte. UntilIdle rereads the caller's last_activity each time its timer fires, so the
 * caller only has to move that time point forward.
 */
#include "server/async_io.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

namespace quillmoor::server {
namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
// as_tuple hands the completion error back as a tuple element instead of throwing, so every wait
// below reads its error_code from a structured binding.
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);
constexpr size_t kBytesBeforeYield = 1 << 20;

// Waits until `s` is ready for `what`, or `deadline` passes (timed_out).
asio::awaitable<std::error_code> WaitReady(tcp::socket& s, tcp::socket::wait_type what,
                                           SteadyClock::time_point deadline) {
  // With kNoDeadline no timer is made, so the wait ends only on readiness or a socket error.
  if (deadline == kNoDeadline) {
    auto [ec] = co_await s.async_wait(what, kNoThrow);
    co_return ec;
  }
  asio::steady_timer timer(s.get_executor(), deadline);
  // operator|| cancels whichever wait loses. Index 1 means the timer finished first; index 0 holds
  // a one-element tuple with the socket wait's error_code.
  auto result = co_await (s.async_wait(what, kNoThrow) || timer.async_wait(kNoThrow));
  if (result.index() == 1) co_return std::make_error_code(std::errc::timed_out);
  co_return std::get<0>(std::get<0>(result));
}

// Moves size bytes with `move(offset, ec) -> count`, a non-blocking read_some or
// write_some, waiting for readiness `what` whenever the socket would block.
template <typename Move>
asio::awaitable<std::error_code> Transfer(tcp::socket& s, size_t size, tcp::socket::wait_type what,
                                          SteadyClock::time_point deadline, Move move) {
  std::error_code ec;
  if (!s.non_blocking()) {
    s.non_blocking(true, ec);
    if (ec) co_return ec;
  }
  // since_yield counts only bytes moved back to back without waiting, because a wait already gives
  // other coroutines their turn.
  size_t done = 0, since_yield = 0;
  while (done < size) {
    const size_t n = move(done, ec);
    done += n;
    since_yield += n;
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      since_yield = 0;
      if (auto wait_ec = co_await WaitReady(s, what, deadline)) co_return wait_ec;
      continue;
    }
    if (ec) co_return ec;
    // With 64 KiB per call, for example, the 16th consecutive call reaches 1,048,576 bytes and
    // posts once before continuing.
    if (since_yield >= kBytesBeforeYield) {
      since_yield = 0;
      co_await asio::post(s.get_executor(), asio::use_awaitable);
    }
  }
  co_return std::error_code{};
}

}  // namespace

asio::awaitable<std::error_code> ReadExact(tcp::socket& s, base::MutableByteSpan buf,
                                           SteadyClock::time_point deadline) {
  co_return co_await Transfer(s, buf.size(), tcp::socket::wait_read, deadline,
                              [&](size_t off, std::error_code& ec) {
                                return s.read_some(asio::buffer(buf.subspan(off).data(),
                                                                buf.size() - off),
                                                   ec);
                              });
}

asio::awaitable<std::error_code> WriteAll(tcp::socket& s, base::ByteSpan buf,
                                          SteadyClock::time_point deadline) {
  co_return co_await Transfer(s, buf.size(), tcp::socket::wait_write, deadline,
                              [&](size_t off, std::error_code& ec) {
                                return s.write_some(asio::buffer(buf.subspan(off).data(),
                                                                 buf.size() - off),
                                                    ec);
                              });
}

asio::awaitable<bool> UntilIdle(const SteadyClock::time_point& last_activity,
                                SteadyClock::duration limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    // The deadline is recomputed on every pass. With a 60 s limit, a timer that fires at 60 s
    // after traffic at 45 s sleeps again until 105 s instead of reporting idle.
    const auto deadline = last_activity + limit;
    if (SteadyClock::now() >= deadline) co_return true;
    timer.expires_at(deadline);
    auto [ec] = co_await timer.async_wait(kNoThrow);
    // A cancelled timer, as when another branch of an operator|| finishes first, ends with false
    // rather than true.
    if (ec) co_return false;
  }
}

}  // namespace quillmoor::server
