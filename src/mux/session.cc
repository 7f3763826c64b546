/*
 * Session owns a shared Core. The constructor starts the receiving, sending and timer loops on
 * jthreads, each holding its own copy of the core pointer, and each public call forwards to Core.
 */
#include "mux/session.h"

#include "mux/core.h"

namespace quillmoor::mux {

// core_ is declared before the jthreads, so it is built before any loop starts and the lambdas
// copy a valid pointer.
Session::Session(std::unique_ptr<base::Stream> conn, bool client, const Options& opts)
    : core_(std::make_shared<Core>(std::move(conn), client, opts)),
      recv_([core = core_] { core->RecvLoop(); }),
      send_([core = core_] { core->SendLoop(); }),
      timer_([core = core_] { core->TimerLoop(); }) {}

std::unique_ptr<Session> Session::Client(std::unique_ptr<base::Stream> conn, const Options& opts) {
  return std::unique_ptr<Session>(new Session(std::move(conn), true, opts));
}

std::unique_ptr<Session> Session::Server(std::unique_ptr<base::Stream> conn, const Options& opts) {
  return std::unique_ptr<Session>(new Session(std::move(conn), false, opts));
}

Session::~Session() {
  // Close has to wake the loops first. The jthread destructors then join them, and these lambdas
  // take no stop token, so a stop request alone would not end them.
  core_->Close();
  // The jthread members join here, before core_ is released.
}

base::Result<std::shared_ptr<Stream>> Session::Open(base::TimePoint deadline) {
  return core_->Open(deadline);
}

base::Result<std::shared_ptr<Stream>> Session::Accept(base::TimePoint deadline) {
  return core_->Accept(deadline);
}

void Session::Close() { core_->Close(); }
bool Session::IsClosed() const { return core_->Ended(); }
bool Session::WaitClosed(base::TimePoint deadline) const { return core_->WaitEnded(deadline); }
std::optional<base::Error> Session::Reason() const { return core_->Reason(); }
size_t Session::NumStreams() const { return core_->NumStreams(); }

}  // namespace quillmoor::mux
