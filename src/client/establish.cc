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

struct Attempt {
  std::optional<Session> session;
  std::optional<base::Error> err;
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
  auto attempt_ctx = ctx->WithTimeout(o.accept_limit);
  auto results = std::make_shared<base::Chan<Attempt>>(2);

  auto run = [&client, attempt_ctx, results, cfg, in](bool direct, P2POptions p2p) {
    Attempt a;
    StreamPtr raw;
    std::string path = kPathRelay;
    if (direct) {
      auto d = P2P(client, attempt_ctx, in.Token, kRoleHost, p2p);
      if (d) {
        raw = std::move(d->conn);
        path = d->label;
      } else {
        a.err = d.error();
      }
    } else {
      auto r = RelayJoin(client, attempt_ctx, in.Token, kRoleHost);
      if (r) raw = std::move(*r);
      else a.err = r.error();
    }
    if (raw) {
      auto conn = HandshakeUnder(attempt_ctx, std::move(raw), cfg, /*initiator=*/false);
      if (conn) a.session = Session{std::move(*conn), path, in.From, in.Name};
      else a.err = conn.error();
    }
    (void)results->TrySend(std::move(a));  // room for both: never blocks
  };
  std::jthread direct_task(run, true, o.p2p);
  std::jthread relay_task(run, false, o.p2p);

  Failures failed;
  for (int taken = 0; taken < 2; ++taken) {
    auto a = results->Recv();
    if (!a) break;
    if (a->session || StopsAtOnce(*a->err)) {
      attempt_ctx->Cancel();
      // The loser, if it also succeeded, is closed by whoever drains the queue.
      client.Spawn([results, tasks = std::make_shared<std::pair<std::jthread, std::jthread>>(
                                 std::move(direct_task), std::move(relay_task)),
                    pending = 1 - taken] {
        tasks->first.join();
        tasks->second.join();
        for (int i = 0; i < pending; ++i) {
          if (auto other = results->TryRecv(); other && other->session) other->session->Conn->Close();
        }
      });
      if (a->session) return std::move(*a->session);
      return Fail(*a->err);
    }
    failed.Add(*a->err);
  }
  attempt_ctx->Cancel();
  return Fail(failed.Final("o outro computador não respondeu"));
}

}  // namespace quillmoor::client
