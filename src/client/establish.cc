#include "client/establish.h"

#include <optional>
#include <string_view>

#include "base/chan.h"
#include "proto/device_id.h"
#include "secure/derive.h"
#include "secure/errors.h"
#include "secure/handshake.h"

namespace quillmoor::client {
namespace {

using base::Fail;
using StreamPtr = std::unique_ptr<base::Stream>;

void Report(const StepHook& hook, SetupStep step) {
  if (hook) hook(step);
}

// The host is locked out: no path can succeed.
bool StopsAtOnce(const base::Error& e) { return e.Is(secure::ErrTooManyAttempts); }

// The error of an establishment where no path authenticated: a wrong password seen
// on any path wins over the other failures, which may just be a path that never
// came up. A wrong password on one path never ends the other: anyone who has seen
// the token can take one path and fail there.
struct Failures {
  std::optional<base::Error> wrong_password;
  std::optional<base::Error> other;

  void Add(const base::Error& e) {
    (e.Is(secure::ErrWrongPassword) ? wrong_password : other) = e;
  }
  base::Error Final(std::string_view fallback) const {
    if (wrong_password) return *wrong_password;
    return other.value_or(base::Error(std::string(fallback)));
  }
};

// A handshake on `raw` that the end of `ctx` interrupts (by closing `raw`).
// On failure `raw` is closed.
base::Result<std::unique_ptr<secure::Conn>> HandshakeUnder(const base::ContextPtr& ctx,
                                                          StreamPtr raw, const secure::Config& cfg,
                                                          bool initiator) {
  base::Stream* carrier = raw.get();
  base::CancelCallback interrupt = ctx->OnCancel([carrier] { carrier->Close(); });
  auto conn = initiator ? secure::Client(raw, cfg) : secure::Server(raw, cfg);
  const bool fired = !interrupt.Stop() && ctx->Done();
  if (conn && fired) {
    (*conn)->Close();
    return Fail(ctx->Err().error());
  }
  if (!conn) carrier->Close();
  return conn;
}

// A relay connection whose first byte was read to see that the partner had come;
// the handshake gets that byte first.
class Peeked final : public base::Stream {
 public:
  Peeked(StreamPtr inner, uint8_t first) : inner_(std::move(inner)), first_(first) {}
  base::Result<size_t> Read(base::MutableByteSpan p) override {
    if (!pending_ || p.empty()) return inner_->Read(p);
    pending_ = false;
    p[0] = first_;
    return size_t{1};
  }
  base::Result<size_t> Write(base::ByteSpan p) override { return inner_->Write(p); }
  void Close() override { inner_->Close(); }
  void SetReadDeadline(base::TimePoint t) override { inner_->SetReadDeadline(t); }
  void SetWriteDeadline(base::TimePoint t) override { inner_->SetWriteDeadline(t); }
  std::string RemoteAddr() const override { return inner_->RemoteAddr(); }

 private:
  StreamPtr inner_;
  uint8_t first_;
  bool pending_ = true;
};

// How long one look at a path lasts while the host watches both for the partner.
constexpr base::Duration kWatchSlice = std::chrono::milliseconds(25);

// The host's side of establishment, all on the caller's thread: both paths are
// opened, then watched in turn until the partner shows on one of them (a "peer"
// message, or the first byte on the relay); that path's handshake runs; if it
// fails, the watch goes on for the other path. A request whose partner shows on
// neither path within partner_wait gives up, so a flood of requests nobody
// follows up holds one thread each, briefly.
//
// A genuine viewer takes one path at a time (Dial), so a failed handshake on one
// path while a partner was seen on the other is not pinned on the requester: it
// counts as a wrong password only when the failing peer is the one the server
// named (the direct path reached at an address from the "peer" message) or when
// no partner ever came on the other path.
class HostAccept {
 public:
  HostAccept(Client& client, base::ContextPtr ctx, const Incoming& in, secure::Config cfg,
             const EstablishOptions& o)
      : client_(client), ctx_(std::move(ctx)), in_(in), cfg_(std::move(cfg)), o_(o) {}
  ~HostAccept() {
    if (relay_) relay_->Close();
  }

  base::Result<Session> Run() {
    Open();
    partner_until_ = base::After(o_.partner_wait);
    while ((relay_ || direct_) && !locked_out_) {
      if (ctx_->Done()) {
        failed_.Add(ctx_->Err().error());
        break;
      }
      if (base::Now() >= partner_until_) {
        failed_.Add(base::Error("o outro computador não apareceu"));
        break;
      }
      if (auto s = WatchDirect()) return std::move(*s);
      if (auto s = WatchRelay()) return std::move(*s);
    }
    if (locked_out_) return Fail(*locked_out_);
    return Fail(failed_.Final("o outro computador não respondeu"));
  }

 private:
  void Open() {
    if (auto r = RelayJoin(client_, ctx_, in_.Token, kRoleHost)) {
      relay_ = std::move(*r);
      close_relay_ = ctx_->OnCancel([raw = relay_.get()] { raw->Close(); });
    } else {
      failed_.Add(r.error());
    }
    if (auto d = DirectAttempt::Open(client_, in_.Token, kRoleHost)) {
      direct_ = std::move(*d);
      rendezvous_until_ = base::After(o_.p2p.rendezvous_limit);
    } else {
      failed_.Add(d.error());
    }
  }

  // Until the next look: short while the other path is watched too.
  base::TimePoint LookUntil(base::TimePoint limit, bool other_open) const {
    const auto end = std::min(limit, partner_until_);
    return other_open ? std::min(end, base::After(kWatchSlice)) : end;
  }

  std::optional<Session> WatchDirect() {
    if (!direct_) return std::nullopt;
    auto peer = direct_->AwaitPeer(ctx_, LookUntil(rendezvous_until_, relay_ != nullptr), o_.p2p);
    if (!peer) {
      if (!peer.error().Is(ErrNoRendezvous) || base::Now() >= rendezvous_until_) {
        failed_.Add(peer.error());
        direct_.reset();
      }
      return std::nullopt;
    }
    direct_partner_ = true;
    auto d = direct_->Connect(*peer, ctx_, o_.p2p);
    direct_.reset();
    if (!d) {
      failed_.Add(d.error());
      return Rewatch();
    }
    // The viewer gives its direct handshake viewer_handshake before it turns to the
    // relay, where this thread must then be listening.
    secure::Config cfg = cfg_;
    cfg.Timeout = std::min(cfg.Timeout, o_.viewer_handshake);
    return Authenticate(std::move(d->conn), cfg, d->label, d->named || !relay_partner_);
  }

  std::optional<Session> WatchRelay() {
    if (!relay_ || locked_out_) return std::nullopt;
    relay_->SetReadDeadline(LookUntil(base::kNoDeadline, direct_ != nullptr));
    uint8_t first = 0;
    auto n = relay_->Read(base::MutableByteSpan(&first, 1));
    if (!n && n.error().Is(base::ErrTimeout)) return std::nullopt;
    if (!n || *n == 0) {
      if (!n) failed_.Add(n.error());
      DropRelay();
      return std::nullopt;
    }
    relay_->SetReadDeadline(base::kNoDeadline);
    relay_partner_ = true;
    close_relay_.Stop();
    StreamPtr raw = std::make_unique<Peeked>(std::move(relay_), first);
    return Authenticate(std::move(raw), cfg_, kPathRelay, !direct_partner_);
  }

  std::optional<Session> Authenticate(StreamPtr raw, const secure::Config& cfg,
                                      const std::string& path, bool charged) {
    auto conn = HandshakeUnder(ctx_, std::move(raw), cfg, /*initiator=*/false);
    if (conn) return Session{std::move(*conn), path, in_.From, in_.Name};
    const base::Error& e = conn.error();
    if (StopsAtOnce(e)) locked_out_ = e;
    else if (charged || !e.Is(secure::ErrWrongPassword)) failed_.Add(e);
    return Rewatch();
  }

  // A path failed after its partner came: the other path gets a fresh wait.
  std::optional<Session> Rewatch() {
    partner_until_ = base::After(o_.partner_wait);
    return std::nullopt;
  }

  void DropRelay() {
    close_relay_.Stop();
    relay_->Close();
    relay_.reset();
  }

  Client& client_;
  const base::ContextPtr ctx_;
  const Incoming in_;
  const secure::Config cfg_;
  const EstablishOptions& o_;
  StreamPtr relay_;                  // joined, partner not seen yet
  base::CancelCallback close_relay_; // the end of ctx_ closes relay_
  std::unique_ptr<DirectAttempt> direct_;  // waiting for the "peer" message
  base::TimePoint rendezvous_until_{};
  base::TimePoint partner_until_{};
  bool direct_partner_ = false;
  bool relay_partner_ = false;
  std::optional<base::Error> locked_out_;  // no path can succeed
  Failures failed_;
};

}  // namespace

base::Result<StreamPtr> RelayJoin(Client& client, const base::ContextPtr& ctx,
                                  const std::string& token_text, uint8_t role) {
  auto token = DecodeToken(token_text);
  if (!token) return Fail(token.error());
  auto conn = client.DialServer(ctx, 'R');
  if (!conn) return Fail(conn.error());
  base::Bytes join(token->begin(), token->end());
  join.push_back(role);
  if (auto st = base::WriteAll(**conn, join); !st) {
    (*conn)->Close();
    return Fail(st.error());
  }
  return StreamPtr(std::move(*conn));
}

base::Result<Session> Dial(Client& client, const base::ContextPtr& ctx, const std::string& raw_id,
                           const std::string& password, const EstablishOptions& o) {
  const std::string id = proto::NormalizeID(raw_id);
  auto offer = client.RequestSession(ctx, id);
  if (!offer) return Fail(offer.error());
  Report(o.on_step, SetupStep::kOffered);
  secure::Config cfg;
  cfg.Label = std::string(secure::kLabelSessionPrefix) + offer->token;
  cfg.PSK = secure::DerivePSK(password, id);
  cfg.Timeout = o.viewer_handshake;
  Report(o.on_step, SetupStep::kKeyDerived);

  Failures failed;
  if (!client.ForceRelay) {
    P2POptions p2p = o.p2p;
    if (!p2p.on_step) p2p.on_step = o.on_step;
    if (auto direct = P2P(client, ctx, offer->token, kRoleViewer, p2p)) {
      auto conn = HandshakeUnder(ctx, std::move(direct->conn), cfg, /*initiator=*/true);
      if (conn) return Session{std::move(*conn), direct->label, id, offer->name};
      if (StopsAtOnce(conn.error())) return Fail(conn.error());
      if (conn.error().Is(secure::ErrWrongPassword)) failed.Add(conn.error());
    }
  }
  auto relay = RelayJoin(client, ctx, offer->token, kRoleViewer);
  if (!relay) return Fail(failed.Final("não foi possível estabelecer a conexão"));
  Report(o.on_step, SetupStep::kRelayJoined);
  auto conn = HandshakeUnder(ctx, std::move(*relay), cfg, /*initiator=*/true);
  if (conn) return Session{std::move(*conn), kPathRelay, id, offer->name};
  if (StopsAtOnce(conn.error())) return Fail(conn.error());
  if (conn.error().Is(secure::ErrWrongPassword)) failed.Add(conn.error());
  return Fail(failed.Final("o outro computador não respondeu"));
}

base::Result<Session> Accept(Client& client, const base::ContextPtr& ctx, const Incoming& in,
                             secure::Config cfg, const EstablishOptions& o) {
  cfg.Label = std::string(secure::kLabelSessionPrefix) + in.Token;
  if (cfg.Timeout == base::Duration::zero()) cfg.Timeout = o.host_handshake;
  HostAccept accept(client, ctx->WithTimeout(o.accept_limit), in, std::move(cfg), o);
  return accept.Run();
}

}  // namespace quillmoor::client
