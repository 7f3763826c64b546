#pragma once
// The relay's byte pipe: joins two TCP connections into one two-way stream with no
// framing. Bytes move kernel-to-kernel with splice(2), never through user space.

#include <chrono>
#include <cstdint>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

namespace quillmoor::server {

struct PipeStats {
  uint64_t a_to_b = 0;
  uint64_t b_to_a = 0;
  bool idle_timeout = false;
  bool over_limit = false;  // ended by PipeLimits::max_bytes or max_duration
};

struct PipeLimits {
  std::chrono::steady_clock::duration idle;          // no byte either way
  uint64_t max_bytes = UINT64_MAX;                    // both ways together
  std::chrono::steady_clock::duration max_duration =  // from the start
      std::chrono::steady_clock::duration::max();
};

// Forwards bytes both ways between `a` and `b` until both directions have ended
// (an end of stream on one side is passed on as a half-close of the other), either
// side fails, or a limit is reached: `idle` with no byte in either direction,
// `max_bytes` moved (checked after each move, so it may be passed by one pipe
// buffer), or `max_duration`. Owns and closes both sockets. Runs on the sockets'
// executor; bytes that arrived before the call (for instance while one side waited
// for its partner) are forwarded first.
asio::awaitable<PipeStats> RunPipe(asio::ip::tcp::socket a, asio::ip::tcp::socket b,
                                   PipeLimits limits);

}  // namespace quillmoor::server
