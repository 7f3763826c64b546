#pragma once
// The stream multiplexer: cuts one byte stream (the session's secure connection)
// into independent streams with flow control, keep-alive and clean shut-down.
//
// The client end opens streams (IDs 1, 3, 5, ...); the server end accepts them
// (its own would be 2, 4, ...). A Session owns the connection and runs three
// tasks on it: a receiving task, the one sending task and a timer task
// (keep-alive, open and close time-outs). Destroying the Session closes it and
// joins the tasks; streams handed out stay valid objects and fail from then on.
//
// Threads: every method may be called from any thread. Open and Accept block (see
// each); Close does not block on the network.

#include <memory>
#include <optional>
#include <thread>

#include "base/clock.h"
#include "base/error.h"
#include "base/stream.h"
#include "mux/errors.h"
#include "mux/options.h"
#include "mux/stream.h"

namespace quillmoor::mux {

class Core;

class Session {
 public:
  // Starts a session over `conn`, which it owns and closes at the end.
  static std::unique_ptr<Session> Client(std::unique_ptr<base::Stream> conn, const Options& opts = {});
  static std::unique_ptr<Session> Server(std::unique_ptr<base::Stream> conn, const Options& opts = {});

  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens a stream: sends its SYN (with the window raise) and returns without
  // waiting for the peer's ACK. Blocks while `accept_backlog` own opens await
  // their ACK, until `deadline` (ErrTimeout). Fails with ErrSessionShutdown,
  // ErrRemoteGoAway, ErrStreamsExhausted, or the queue's ErrWriteTimeout.
  base::Result<std::shared_ptr<Stream>> Open(base::TimePoint deadline = base::kNoDeadline);

  // Takes the next stream the peer opened and sends its ACK. Blocks until one
  // arrives, `deadline` passes (ErrTimeout) or the session ends (ErrSessionShutdown).
  base::Result<std::shared_ptr<Stream>> Accept(base::TimePoint deadline = base::kNoDeadline);

  // Ends the session: closes the connection, every stream ends, blocked calls
  // wake, later opens fail with ErrSessionShutdown. Idempotent.
  void Close();

  bool IsClosed() const;
  // Waits until the session has ended; false if `deadline` passed first.
  bool WaitClosed(base::TimePoint deadline = base::kNoDeadline) const;
  // Why the session ended (ErrSessionShutdown after Close, the connection's
  // error, a protocol error, ErrKeepaliveTimeout, ...); nullopt while it runs.
  std::optional<base::Error> Reason() const;
  // Streams the session still tracks (open, half-closed or waiting in the backlog).
  size_t NumStreams() const;

 private:
  Session(std::unique_ptr<base::Stream> conn, bool client, const Options& opts);

  std::shared_ptr<Core> core_;
  std::jthread recv_;
  std::jthread send_;
  std::jthread timer_;
};

}  // namespace quillmoor::mux
