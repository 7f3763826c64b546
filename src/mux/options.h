#pragma once
// Settings of the stream multiplexer. Both ends of a session use the defaults;
// tests may shorten the time limits.

#include <cstddef>
#include <cstdint>

#include "base/clock.h"

namespace quillmoor::mux {

// Receive window every stream starts with in both directions; fixed by the protocol.
inline constexpr uint32_t kInitialWindow = 256 * 1024;

struct Options {
  // Streams opened by the peer and not yet accepted; also how many own opens may
  // wait for the peer's ACK at once. At least 1.
  uint32_t accept_backlog = 256;
  bool keepalive = true;
  base::Duration keepalive_interval = base::seconds(10);
  // Time a frame may wait to be handed over and written; also the time a
  // keep-alive ping waits for its reply.
  base::Duration write_timeout = base::seconds(30);
  // Receive window each stream raises to; at least kInitialWindow.
  uint32_t max_stream_window = 4 * 1024 * 1024;
  // Time an opened stream waits for the peer's ACK before the session ends.
  base::Duration open_timeout = base::seconds(30);
  // Time a half-closed stream waits for the peer's FIN before it is reset.
  base::Duration close_timeout = base::seconds(300);
  // Frames waiting for the sending task (at least 1).
  size_t send_queue = 64;
  // Buffer of the frame reader on the connection.
  size_t read_buffer = 4096;
};

}  // namespace quillmoor::mux
