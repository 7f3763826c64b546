#pragma once
// RelayHub: pairs the two relay connections of a session and runs the pipe
// between them. The first side to arrive waits (at most `wait`) for its partner;
// when the partner joins, the waiting socket is handed over and the partner's
// coroutine runs the pipe. One thread (the server's io_context).

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "server/relay_pipe.h"
#include "server/session_table.h"

namespace quillmoor::server {

class RelayHub {
 public:
  using Duration = std::chrono::steady_clock::duration;
  // Called when a pipe ends, with the token and the pipe's figures.
  using OnPipeEnd = std::function<void(const Token&, const PipeStats&)>;

  RelayHub(Duration wait, PipeLimits limits, OnPipeEnd on_end)
      : wait_(wait), limits_(limits), on_end_(std::move(on_end)) {}

  // Joins `sock` as `role` of `token` (already admitted by the SessionTable).
  // Completes when the pipe has ended, when this side gave up waiting, or when
  // this side was handed to its partner. `hold` (whatever counts this side as
  // busy) stays alive as long as the socket does, in the pipe if need be.
  asio::awaitable<void> Join(asio::ip::tcp::socket sock, Token token, Role role,
                             std::shared_ptr<void> hold = nullptr);

  // Closes every waiting socket (shutdown).
  void CloseAll();

  size_t waiting() const { return waiting_.size(); }

 private:
  struct Waiter;

  Duration wait_;
  PipeLimits limits_;
  OnPipeEnd on_end_;
  std::map<Token, std::shared_ptr<Waiter>> waiting_;
};

}  // namespace quillmoor::server
