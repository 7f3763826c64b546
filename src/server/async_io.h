#pragma once
// Deadline-bounded reads and writes for the server's coroutines. Errors come back
// as values (never as exceptions); a passed deadline cancels the operation and
// reports asio::error::timed_out.

#include <chrono>
#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "base/bytes.h"

namespace quillmoor::server {

using SteadyClock = std::chrono::steady_clock;

// Reads exactly buf.size() bytes before `deadline`.
asio::awaitable<std::error_code> ReadExact(asio::ip::tcp::socket& s, base::MutableByteSpan buf,
                                           SteadyClock::time_point deadline);

// Writes all of `buf` before `deadline`.
asio::awaitable<std::error_code> WriteAll(asio::ip::tcp::socket& s, base::ByteSpan buf,
                                          SteadyClock::time_point deadline);

}  // namespace quillmoor::server
