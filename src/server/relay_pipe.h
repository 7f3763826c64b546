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
};

// Forwards bytes both ways between `a` and `b` until both directions have ended
// (an end of stream on one side is passed on as a half-close of the other), either
// side fails, or `idle` passes with no byte in either direction. Owns and closes
// both sockets. Runs on the sockets' executor; bytes that arrived before the call
// (for instance while one side waited for its partner) are forwarded first.
asio::awaitable<PipeStats> RunPipe(asio::ip::tcp::socket a, asio::ip::tcp::socket b,
                                   std::chrono::steady_clock::duration idle);

}  // namespace quillmoor::server
