// The App's session requests: deciding an incoming one and serving it, and the
// technician's side of asking for one.

#include <chrono>

#include "app/app.h"
#include "app/password.h"
#include "base/log.h"
#include "secure/errors.h"
#include "session/host_services.h"

namespace quillmoor::app {
namespace {

// How much earlier than the host the technician may have started its consent wait
// (both start when their handshake ends).
constexpr base::Duration kConsentClockSkew = std::chrono::milliseconds(250);

base::Status WriteConsent(base::Stream& conn, Consent c, base::Duration limit) {
  conn.SetWriteDeadline(base::After(limit));
  const uint8_t byte = static_cast<uint8_t>(c);
  auto n = conn.Write(base::ByteSpan(&byte, 1));
  if (!n) return base::Fail(n.error());
  return {};
}

// Reads the consent byte, skipping empty records, until `deadline`.
base::Result<uint8_t> ReadConsent(base::Stream& conn, base::TimePoint deadline) {
  conn.SetReadDeadline(deadline);
  uint8_t byte = 0;
  for (int empty = 0; empty < 64; ++empty) {
    auto n = conn.Read(base::MutableByteSpan(&byte, 1));
    if (!n) return base::Fail(n.error());
    if (*n == 1) {
      conn.SetReadDeadline(base::kNoDeadline);
      return byte;
    }
  }
  return base::Fail(base::ErrUnexpectedEOF);
}

// Internal: the request was dropped because too many are being established.
const base::Error ErrCrowded = base::Error::Fixed("pedidos de sessão demais em andamento");

}  // namespace

int App::Establishing() const {
  std::lock_guard lock(mu_);
  return establishing_;
}

base::Result<client::Session> App::AcceptCounted(const client::Incoming& in) {
  {
    std::lock_guard lock(mu_);
    if (establishing_ >= tuning_.max_establishing) return base::Fail(ErrCrowded);
    ++establishing_;
  }
  auto sess = client::Accept(client_, life_, in, HandshakeConfig(), tuning_.establish);
  std::lock_guard lock(mu_);
  --establishing_;
  return sess;
}

void App::HandleIncoming(const client::Incoming& in) {
  if (Busy()) {
    client_.Spawn([this, in] { RefuseBusy(in); });
    return;
  }
  auto sess = AcceptCounted(in);
  if (!sess) {
    if (sess.error().Is(secure::ErrWrongPassword)) {
      const bool locked = RecordFailure();
      if (events_.OnAuthFail) events_.OnAuthFail(in.From, locked);
    }
    return;
  }
  auto session_ctx = life_->WithCancel();
  {
    std::unique_lock lock(mu_);
    if (active_) {  // another request got there first
      lock.unlock();
      session_ctx->Cancel();
      sess->Conn->Close();
      return;
    }
    active_ = session_ctx;
  }
  std::unique_ptr<secure::Conn> left = RunAccepted(in, std::move(*sess), session_ctx);
  FinishHostSession(session_ctx);
  // A refused connection is closed after the clean-up: closing may wait for the
  // transport to flush, and the technician may already be asking again.
  if (left) left->Close();
}

std::unique_ptr<secure::Conn> App::RunAccepted(const client::Incoming& in, client::Session sess,
                                               const base::ContextPtr& session_ctx) {
  const HostSession hs{in.From, in.Name, sess.Path};
  bool allowed = true;
  if (sess.Conn->Matched() == 1 || Trusted(in.From)) {
    allowed = true;
  } else if (events_.OnAsk) {
    const base::TimePoint asked_at = base::Now();
    allowed = events_.OnAsk(hs);
    // The technician stops waiting `consent_wait` after its handshake, about when
    // ours ended: a "yes" that comes later would start a session for nobody.
    if (allowed && base::Now() - asked_at >= tuning_.consent_wait - kConsentClockSkew) {
      allowed = false;
    }
  }
  auto st = WriteConsent(*sess.Conn, allowed ? Consent::kAllowed : Consent::kRefused,
                         tuning_.consent_write);
  if (!st || !allowed) return std::move(sess.Conn);
  sess.Conn->SetWriteDeadline(base::kNoDeadline);
  if (events_.OnHostStart) events_.OnHostStart(hs);
  const base::TimePoint start = base::Now();
  // The end is handled as soon as the session has ended for the technician, not
  // after the session's last task has been joined.
  auto ended = [&](const std::string& reason) {
    ReleaseHost(session_ctx);  // free for the next request before anyone hears of the end
    client_.ReportSessionEnd(in.Token, base::Now() - start, sess.Path);
    if (events_.OnHostEnd) events_.OnHostEnd(reason);
  };
  session::HostOptions opts = HostOptionsFor(in.From);
  opts.OnEnd = ended;
  auto served = session::ServeHost(session_ctx, std::move(sess.Conn), std::move(opts));
  if (!served) ended(served.error().Text());  // the session never started
  return nullptr;
}

session::HostOptions App::HostOptionsFor(const std::string& from) {
  session::HostOptions o;
  o.Platform = platform_;
  o.Elevated = Elevated;
  o.Installed = machine_;
  // The session's diagnostic lines are debug entries of the program's log: off
  // until a sink asks for that level.
  o.Logf = [](const std::string& line) { base::LogDebug(line); };
  o.OnReady = [this](std::shared_ptr<session::Host> h) {
    std::lock_guard lock(mu_);
    host_ = std::move(h);
  };
  o.BeforeReboot = [this, from] { return PrepareReboot(from); };
  o.OnChat = events_.OnChat;
  o.OnPrivacy = events_.OnPrivacy;
  o.OnTransfer = events_.OnTransfer;
  o.tuning = tuning_.host;
  session::UseFileAndShellServices(o);
  return o;
}

void App::ReleaseHost(const base::ContextPtr& session_ctx) {
  std::lock_guard lock(mu_);
  if (active_ != session_ctx) return;  // already released; maybe another session runs
  active_.reset();
  host_.reset();
}

void App::FinishHostSession(const base::ContextPtr& session_ctx) {
  ReleaseHost(session_ctx);
  session_ctx->Cancel();
  MaybeApplyUpdate();
}

void App::RefuseBusy(const client::Incoming& in) {
  auto sess = AcceptCounted(in);
  if (!sess) return;
  if (WriteConsent(*sess->Conn, Consent::kBusy, tuning_.busy_write)) {
    life_->Wait(base::After(tuning_.busy_linger));
  }
  sess->Conn->Close();
}

base::Result<client::Session> App::Connect(const base::ContextPtr& ctx, const std::string& id,
                                           const std::string& password,
                                           const std::function<void()>& on_waiting) {
  auto sess = client::Dial(client_, ctx, id, NormalizePassword(password), tuning_.establish);
  if (!sess) return base::Fail(sess.error());
  if (on_waiting) on_waiting();
  base::Result<uint8_t> byte;
  {
    // Giving up (the technician cancels) closes the connection and ends the wait.
    auto stop = ctx->OnCancel([conn = sess->Conn.get()] { conn->Close(); });
    byte = ReadConsent(*sess->Conn, base::After(tuning_.consent_wait));
  }
  if (!byte) {
    sess->Conn->Close();
    if (ctx->Done()) return base::Fail(ctx->Err().error());
    return base::Fail(ErrNoConsent);
  }
  switch (static_cast<Consent>(*byte)) {
    case Consent::kAllowed:
      return sess;
    case Consent::kBusy:
      sess->Conn->Close();
      return base::Fail(ErrBusy);
    default:
      sess->Conn->Close();
      return base::Fail(ErrRefused);
  }
}

}  // namespace quillmoor::app
