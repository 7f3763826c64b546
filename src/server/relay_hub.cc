#include "server/relay_hub.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <optional>

namespace quillmoor::server {

using asio::ip::tcp;

struct RelayHub::Waiter {
  Waiter(tcp::socket s, Role r, std::shared_ptr<void> h)
      : sock(std::move(s)), role(r), hold(std::move(h)), timer(sock.get_executor()) {}
  tcp::socket sock;
  Role role;
  std::shared_ptr<void> hold;
  asio::steady_timer timer;
  bool handed_over = false;
};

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
  co_await me->timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  if (me->handed_over) co_return;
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
