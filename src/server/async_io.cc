#include "server/async_io.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace quillmoor::server {
namespace {

using namespace asio::experimental::awaitable_operators;
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

// Runs `op` (an awaitable yielding tuple<error_code, size_t>) against a timer.
template <typename Op>
asio::awaitable<std::error_code> WithDeadline(asio::ip::tcp::socket& s, Op op,
                                              SteadyClock::time_point deadline) {
  asio::steady_timer timer(s.get_executor(), deadline);
  auto result = co_await (std::move(op) || timer.async_wait(kNoThrow));
  if (result.index() == 1) co_return std::make_error_code(std::errc::timed_out);
  co_return std::get<0>(std::get<0>(result));
}

}  // namespace

asio::awaitable<std::error_code> ReadExact(asio::ip::tcp::socket& s, base::MutableByteSpan buf,
                                           SteadyClock::time_point deadline) {
  co_return co_await WithDeadline(
      s, asio::async_read(s, asio::buffer(buf.data(), buf.size()), kNoThrow), deadline);
}

asio::awaitable<std::error_code> WriteAll(asio::ip::tcp::socket& s, base::ByteSpan buf,
                                          SteadyClock::time_point deadline) {
  co_return co_await WithDeadline(
      s, asio::async_write(s, asio::buffer(buf.data(), buf.size()), kNoThrow), deadline);
}

}  // namespace quillmoor::server
