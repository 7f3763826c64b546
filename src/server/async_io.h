#pragma once
// Deadline-bounded reads and writes for the server's coroutines. Errors come back
// as values (never as exceptions); a passed deadline cancels the operation and
// reports asio::error::timed_out.
//
// Bytes the socket can move at once are moved without a timer or a trip through
// the scheduler; only a transfer that has to wait arms a timer for `deadline`
// (none for kNoDeadline, which callers bound some other way, e.g. with UntilIdle).
// A long transfer that never has to wait still yields to the other coroutines
// every megabyte. Puts the socket in non-blocking mode.

#include <chrono>
#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "base/bytes.h"

namespace quillmoor::server {

using SteadyClock = std::chrono::steady_clock;
inline constexpr SteadyClock::time_point kNoDeadline = SteadyClock::time_point::max();

// Reads exactly buf.size() bytes before `deadline`.
asio::awaitable<std::error_code> ReadExact(asio::ip::tcp::socket& s, base::MutableByteSpan buf,
                                           SteadyClock::time_point deadline);

// Writes all of `buf` before `deadline`.
asio::awaitable<std::error_code> WriteAll(asio::ip::tcp::socket& s, base::ByteSpan buf,
                                          SteadyClock::time_point deadline);

// Completes with true once `limit` has passed since `last_activity` (which the
// caller moves forward as traffic flows), or with false when cancelled. One timer
// wake-up per `limit` at most, however busy the traffic: run it beside the
// traffic's coroutines with operator||.
asio::awaitable<bool> UntilIdle(const SteadyClock::time_point& last_activity,
                                SteadyClock::duration limit);

}  // namespace quillmoor::server
