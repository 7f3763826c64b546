#include "server/relay_hub.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <optional>

namespace quillmoor::server {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

struct RelayHub::Waiter {
  Waiter(tcp::socket s, Role r, std::shared_ptr<void> h)
      : sock(std::move(s)), role(r), hold(std::move(h)), timer(sock.get_executor()) {}
  tcp::socket sock;
  Role role;
  std::shared_ptr<void> hold;
  asio::steady_timer timer;
  bool handed_over = false;
};

namespace {

// True when the waiting side has gone (end of stream or an error); false when it
// has sent bytes, which stay for the partner, or when the wait was cancelled.
asio::awaitable<bool> GoneWhileWaiting(tcp::socket& sock) {
  auto [ec] = co_await sock.async_wait(tcp::socket::wait_read, kNoThrow);
  if (ec) co_return false;
  std::error_code peek_ec;
  sock.non_blocking(true, peek_ec);
  uint8_t byte;
  const size_t n = sock.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, peek_ec);
  co_return n == 0 && peek_ec != asio::error::would_block;
}

}  // namespace

asio::awaitable<void> RelayHub::Join(tcp::socket sock, Token token, Role role,
                                     std::shared_ptr<void> hold) {
  if (auto it = waiting_.find(token); it != waiting_.end()) {
    std::shared_ptr<Waiter> partner = it->second;
    waiting_.erase(it);
    if (partner->role == role) co_return;  // cannot happen after AdmitRelay; drop both
    partner->handed_over = true;
    partner->timer.cancel();
    tcp::socket other = std::move(partner->sock);
    const std::shared_ptr<void> partner_hold = std::move(partner->hold);
    const PipeStats stats = co_await RunPipe(std::move(sock), std::move(other), limits_);
    if (on_end_) on_end_(token, stats);
    co_return;
  }
  auto me = std::make_shared<Waiter>(std::move(sock), role, std::move(hold));
  waiting_[token] = me;
  me->timer.expires_after(wait_);
  // A side that goes while it waits (a host that gave the request up) is dropped
  // at once, so it no longer counts against its device's pipes.
  auto ended = co_await (me->timer.async_wait(kNoThrow) || GoneWhileWaiting(me->sock));
  if (me->handed_over) co_return;
  if (ended.index() == 1 && !std::get<1>(ended)) {  // it sent bytes: wait out the limit
    co_await me->timer.async_wait(kNoThrow);
    if (me->handed_over) co_return;
  }
  if (auto it = waiting_.find(token); it != waiting_.end() && it->second == me) waiting_.erase(it);
  std::error_code ignored;
  me->sock.close(ignored);
}

void RelayHub::CloseAll() {
  for (auto& [token, waiter] : waiting_) {
    std::error_code ignored;
    waiter->sock.close(ignored);
    waiter->timer.cancel();
  }
  waiting_.clear();
}

}  // namespace quillmoor::server
