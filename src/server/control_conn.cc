/*
 * Runs one device's control connection. Run reads the hello under hello_timeout, registers the
 * device with the hub, then races ReadLoop, WriteLoop and UntilIdle; when the first of them
 * finishes it unregisters, touches the store, closes the socket and logs. The loops share queue_,
 * the wake_ timer and closed_. Send appends to the queue and cancels wake_ so the writer notices
 * the message. Close sets closed_, shuts the socket and cancels wake_ so both loops end. The
 * constructor and destructor keep the object listed in core.controls.
 */
#include "server/control_conn.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace quillmoor::server {
namespace {

using namespace asio::experimental::awaitable_operators;

int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

proto::Msg Kind(std::string t) {
  proto::Msg m;
  m.T = std::move(t);
  return m;
}

}  // namespace

ControlConn::ControlConn(Server::Core& core, asio::ip::tcp::socket sock, SecureSession session,
                         std::string remote, std::string ip)
    : core_(core),
      sock_(std::move(sock)),
      session_(std::move(session)),
      remote_(std::move(remote)),
      ip_(std::move(ip)),
      wake_(sock_.get_executor()) {
  core_.controls.insert(this);
}

ControlConn::~ControlConn() { core_.controls.erase(this); }

asio::awaitable<void> ControlConn::Run() {
  auto hello = co_await session_.ReadMsg(sock_, SteadyClock::now() + core_.options.hello_timeout);
  if (!hello) co_return;
  // shared_from_this needs the object to be owned by a shared_ptr already, as the header requires
  // of Run's caller.
  auto id = core_.hub.Register(shared_from_this(), *hello, session_.Binding(), ip_,
                               SteadyClock::now(), UnixNow());
  if (!id) {
    // A refused registration is noted for the address and reported to the device as an "error"
    // message, and the connection then ends without starting the loops.
    core_.refusals.Note(ip_, id.error().Text());
    proto::Msg refusal = Kind("error");
    refusal.Error = id.error().Text();
    co_await session_.WriteMsg(sock_, refusal, SteadyClock::now() + core_.options.write_timeout);
    co_return;
  }
  id_ = *id;
  core_.Log("registrado " + id_ + " (" + core_.hub.CleanName(hello->Name) + ") de " + remote_);
  last_heard_ = SteadyClock::now();
  // last_heard_ must be set before UntilIdle first reads it. operator|| finishes as soon as any
  // branch does and cancels the other two.
  co_await (ReadLoop() || WriteLoop() || UntilIdle(last_heard_, core_.options.silence_limit));
  // Passing this lets the hub keep the entry if a newer connection has already taken over the same
  // ID.
  core_.hub.Unregister(id_, this);
  (void)core_.store->Touch(id_, UnixNow());
  Close();
  core_.Log("desconectado " + id_ +
            (dropped_ ? " (" + std::to_string(dropped_) + " mensagens descartadas com a fila cheia)" : ""));
}

// Reads carry no deadline of their own: silence is watched by UntilIdle in Run.
asio::awaitable<void> ControlConn::ReadLoop() {
  constexpr int kMessagesBeforeYield = 16;  // a flooding device cannot hold the thread
  // n starts at 1, so the yield comes after the 16th, 32nd and every further 16th message.
  for (int n = 1; !closed_; ++n) {
    auto m = co_await session_.ReadMsg(sock_, kNoDeadline);
    if (!m) co_return;
    last_heard_ = SteadyClock::now();
    core_.hub.OnMessage(id_, *m, last_heard_, UnixNow());
    if (n % kMessagesBeforeYield == 0) co_await asio::post(sock_.get_executor(), asio::use_awaitable);
  }
}

asio::awaitable<void> ControlConn::WriteLoop() {
  const auto no_throw = asio::experimental::as_tuple(asio::use_awaitable);
  while (!closed_) {
    if (queue_.empty()) {
      // The timer serves both as the keep-alive countdown and as the wake-up: Send and Close
      // cancel it, which completes the wait with an error and so sends no ping.
      wake_.expires_after(core_.options.keepalive);
      auto [ec] = co_await wake_.async_wait(no_throw);
      // A ping is queued only when the full keepalive period passed with nothing queued in the
      // meantime.
      if (!ec && queue_.empty()) queue_.push_back(Kind("ping"));
      continue;
    }
    proto::Msg m = std::move(queue_.front());
    queue_.pop_front();
    auto st = co_await session_.WriteMsg(sock_, m, SteadyClock::now() + core_.options.write_timeout);
    // A failed or late write ends the writer, and with it the race in Run.
    if (!st) co_return;
  }
}

void ControlConn::Send(const proto::Msg& m) {
  if (closed_) return;
  // A full queue drops what comes, never the connection: a flood of requests
  // aimed at a device must not take it offline.
  if (queue_.size() >= core_.options.max_queued_msgs) {
    ++dropped_;
    return;
  }
  queue_.push_back(m);
  wake_.cancel();
}

void ControlConn::Close() {
  if (closed_) return;
  closed_ = true;
  std::error_code ignored;
  sock_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  sock_.close(ignored);
  // Cancelling wake_ makes a waiting WriteLoop resume, see closed_ and return.
  wake_.cancel();
}

}  // namespace quillmoor::server
