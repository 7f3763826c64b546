/*
 * Keeps a device registered with a rendezvous server and routes the server's replies to the calls
 * waiting for them. Run repeats RunOnce with back-off. RunOnce dials, does the handshake, starts a
 * pinger, registers with a signed hello and reads until the connection fails. Dispatch finds a
 * one-slot channel under mu_, by token, by normalized target or for the running query, and
 * RequestSession, Query and direct-path waiters wait on it. Callbacks and update offers run on
 * spawned threads that the destructor joins.
 */
#include "client/client.h"

#include "base/version.h"
#include "config/env.h"
#include "crypto/sha256.h"
#include "proto/device_id.h"
#include "proto/frame.h"
#include "secure/config.h"
#include "secure/errors.h"
#include "secure/handshake.h"

namespace quillmoor::client {

const base::Error ErrStatusUnknown = base::Error::Fixed("status desconhecido");

namespace {

using base::Fail;
using proto::Msg;

constexpr std::string_view kRegisterContext = "quillmoor-register|";
constexpr int64_t kProtocolVersion = 2;
constexpr size_t kMinIdDigits = 6;
// With full reads, 300000 bytes take four 65536-byte reads and one of 37856.
constexpr size_t kUpdateChunk = 64 * 1024;

Msg Kind(std::string t) {
  Msg m;
  m.T = std::move(t);
  return m;
}

// Waits for a reply on `ch` until `limit` passes or `ctx` ends.
base::Result<Msg> Await(base::Chan<Msg>& ch, base::Duration limit, const base::ContextPtr& ctx,
                        const base::Error& on_timeout) {
  // A timeout while ctx is still live becomes on_timeout, so each caller reports its own text; if
  // ctx has ended, its error is returned instead.
  auto m = ch.Recv(base::After(limit), ctx.get());
  if (m) return m;
  if (m.error().Is(base::ErrTimeout) && !ctx->Done()) return Fail(on_timeout);
  if (ctx->Done()) return Fail(ctx->Err().error());
  return Fail(m.error());
}

}  // namespace

Client::~Client() {
  // A task may start another (a request ending starts an update); join until none is left.
  for (;;) {
    std::vector<Task> tasks;
    {
      std::lock_guard lock(tasks_mu_);
      tasks.swap(tasks_);
    }
    if (tasks.empty()) return;
    // Threads are joined outside tasks_mu_ because a finishing task may still call Spawn, which
    // takes that lock; joining while holding it could wait for ever.
    tasks.clear();  // joins
  }
}

std::string Client::ID() const {
  std::lock_guard lock(mu_);
  return id_;
}

Client::Backoff Client::NextBackoff(base::Duration current, base::Duration attempt_length,
                                    const ClientOptions& o) {
  // A long attempt resets the wait to backoff_min; otherwise the wait doubles up to backoff_max.
  // With the defaults, current 4 s after a 2 s attempt waits 4 s and sets next to 8 s, while a 40
  // s attempt waits 1 s and sets next to 2 s.
  const base::Duration wait = attempt_length > o.long_attempt ? o.backoff_min : current;
  return {wait, wait < o.backoff_max ? std::min(wait * 2, o.backoff_max) : wait};
}

int64_t Client::ReportedSeconds(base::Duration d) {
  // duration_cast truncates, so 2.9 s reports 2 and 0.4 s reports 0, which is raised to 1.
  return std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

void Client::Run(const base::ContextPtr& ctx) {
  if (config::GetEnv("QUILLMOOR_FORCE_RELAY") == "1") ForceRelay = true;
  base::Duration backoff = Options.backoff_min;
  while (!ctx->Done()) {
    SetStatus(Status::kConnecting, "");
    const auto start = base::Now();
    auto st = RunOnce(ctx);
    // A cancel during the attempt ends Run without an offline status, so a client closed while
    // connected last reported online.
    if (ctx->Done()) return;
    SetStatus(Status::kOffline, st ? "sem conexão com o servidor" : st.error().Text());
    const Backoff step = NextBackoff(backoff, base::Now() - start, Options);
    if (ctx->Wait(base::After(step.wait))) return;
    backoff = step.next;
  }
}

base::Result<std::unique_ptr<base::TcpConn>> Client::DialServer(const base::ContextPtr& ctx,
                                                               char kind) {
  auto conn = base::DialTcp(ServerAddr, base::After(Options.dial_timeout), ctx.get());
  if (!conn) return Fail(conn.error());
  (void)(*conn)->SetKeepAlive(Options.tcp_keepalive);
  (void)(*conn)->SetNoDelay(true);
  const uint8_t k = static_cast<uint8_t>(kind);
  if (auto st = base::WriteAll(**conn, {&k, 1}); !st) {
    (*conn)->Close();
    return Fail(st.error());
  }
  return conn;
}

base::Result<std::unique_ptr<secure::Conn>> Client::Handshake(const base::ContextPtr& ctx,
                                                             std::unique_ptr<base::Stream> raw,
                                                             std::string_view label) {
  // Closing the raw stream on cancel interrupts a blocked handshake. The callback is stopped once
  // the handshake returns, so it cannot close the stream later.
  base::CancelCallback close_on_cancel = ctx->OnCancel([s = raw.get()] { s->Close(); });
  secure::Config cfg;
  cfg.Label = std::string(label);
  cfg.VerifyKey = ServerKey;
  auto conn = secure::Client(raw, cfg);
  close_on_cancel.Stop();
  if (!conn) raw->Close();
  return conn;
}

base::Status Client::RunOnce(const base::ContextPtr& ctx) {
  auto tcp = DialServer(ctx, 'C');
  if (!tcp) return Fail("servidor inacessível");
  auto made = Handshake(ctx, std::move(*tcp), secure::kLabelControl);
  if (!made) {
    // A server key mismatch keeps its own text for the user; other handshake failures get a
    // generic one.
    if (made.error().Is(secure::ErrServerIdentity)) return Fail(made.error());
    return Fail("falha ao conectar no servidor");
  }
  std::shared_ptr<secure::Conn> conn = std::move(*made);
  base::CancelCallback close_on_cancel = ctx->OnCancel([conn] { conn->Close(); });
  // The pinger runs before "online" is reported, so that a client reported online
  // has all its threads; its first ping is due long after the welcome.
  auto pinger_ctx = ctx->WithCancel();
  // Pings sent before registration fail in Send, because conn_ is not yet set, and the failure is
  // ignored.
  std::jthread pinger([this, pinger_ctx] {
    while (!pinger_ctx->Wait(base::After(Options.ping_every))) (void)Send(Kind("ping"));
  });
  auto st = Register(conn);
  if (!st) {
    pinger_ctx->Cancel();
    conn->Close();
    return st;
  }
  st = ReadLoop(*conn);
  pinger_ctx->Cancel();
  {
    std::lock_guard lock(mu_);
    // conn_ is cleared only if it still holds this connection, so later Sends fail instead of
    // writing to a closed one.
    if (conn_ == conn) conn_.reset();
  }
  conn->Close();
  return st;
}

base::Status Client::Register(const std::shared_ptr<secure::Conn>& conn) {
  // The signature covers this connection's binding, not just the prefix and the device key.
  base::Bytes to_sign(kRegisterContext.begin(), kRegisterContext.end());
  to_sign.insert(to_sign.end(), conn->Binding().begin(), conn->Binding().end());
  auto sig = crypto::Ed25519Sign(DeviceKey, to_sign);
  if (!sig) return Fail(sig.error());
  Msg hello = Kind("hello");
  hello.Version = kProtocolVersion;
  hello.Pub = base::Base64Encode(crypto::Ed25519PublicOf(DeviceKey));
  hello.Sig = base::Base64Encode(*sig);
  hello.Name = Name;
  hello.Hash = SelfHash;
  hello.App = std::string("QUILLMOOR-VERSION=") + base::kProgramVersion + ";";
  if (auto st = proto::WriteMsg(*conn, hello); !st) return st;
  conn->SetReadDeadline(base::After(Options.welcome_timeout));
  Msg reply;
  if (auto st = proto::ReadMsg(*conn, reply); !st) return st;
  if (reply.T == "error") return Fail(reply.Error);
  if (reply.T != "welcome" || reply.ID.empty()) return Fail("resposta inesperada do servidor");
  {
    // conn_ is set only here, so Send reports no connection until registration has succeeded.
    std::lock_guard lock(mu_);
    conn_ = conn;
    id_ = reply.ID;
  }
  SetStatus(Status::kOnline, reply.ID);
  if (!reply.Hash.empty() && reply.Size > 0 && OnUpdate) {
    Spawn([this, hash = reply.Hash, size = reply.Size] { OnUpdate(hash, size); });
  }
  return {};
}

base::Status Client::ReadLoop(secure::Conn& conn) {
  for (;;) {
    // Each read gets a fresh read_timeout; if the server sends nothing for that long, the read
    // fails and Run reconnects.
    conn.SetReadDeadline(base::After(Options.read_timeout));
    Msg m;
    if (!proto::ReadMsg(conn, m)) return Fail("conexão com o servidor perdida");
    Dispatch(m);
  }
}

void Client::Dispatch(const Msg& m) {
  std::shared_ptr<MsgChan> ch;
  {
    std::lock_guard lock(mu_);
    // Channels are looked up under mu_ and fed outside it. Session and error replies match by
    // normalized Target, so 987-654 321 reaches a request for 987654321. A status that arrives
    // with no query running finds no channel and is dropped.
    if (m.T == "peer") {
      if (auto it = waiters_.find(m.Token); it != waiters_.end()) ch = it->second;
    } else if (m.T == "status") {
      ch = query_ch_;
    } else if (m.T == "session" || m.T == "error") {
      if (auto it = conn_req_.find(proto::NormalizeID(m.Target)); it != conn_req_.end()) ch = it->second;
    }
  }
  if (ch) {
    (void)ch->TrySend(m);
  } else if (m.T == "incoming" && OnIncoming) {
    Spawn([this, in = Incoming{m.Token, m.From, m.Name}] { OnIncoming(in); });
  }
}

base::Status Client::Send(const Msg& m) {
  std::shared_ptr<secure::Conn> conn;
  {
    std::lock_guard lock(mu_);
    conn = conn_;
  }
  if (!conn) return Fail("sem conexão com o servidor");
  // wmu_ keeps the pinger and the callers from interleaving their frames on the connection.
  std::lock_guard lock(wmu_);
  conn->SetWriteDeadline(base::After(Options.write_timeout));
  return proto::WriteMsg(*conn, m);
}

void Client::SetStatus(Status s, const std::string& text) {
  {
    std::lock_guard lock(mu_);
    status_ = s;
  }
  if (OnStatus) OnStatus(s, text);
}

void Client::Spawn(std::function<void()> fn) {
  // done is set after fn returns, which lets a later Spawn join this thread without waiting on its
  // work.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread([fn = std::move(fn), done] {
    fn();
    done->store(true);
  });
  std::lock_guard lock(tasks_mu_);
  // Finished tasks are joined here (at once: they are past their last step).
  std::erase_if(tasks_, [](const Task& t) { return t.done->load(); });
  tasks_.push_back(Task{std::move(done), std::move(thread)});
}

std::shared_ptr<base::Chan<Msg>> Client::RegisterWaiter(const std::string& token) {
  auto ch = std::make_shared<MsgChan>(1);
  std::lock_guard lock(mu_);
  waiters_[token] = ch;
  return ch;
}

void Client::DropWaiter(const std::string& token) {
  std::lock_guard lock(mu_);
  waiters_.erase(token);
}

base::Result<SessionOffer> Client::RequestSession(const base::ContextPtr& ctx, const std::string& id) {
  const std::string target = proto::NormalizeID(id);
  if (target.size() < kMinIdDigits) return Fail("ID inválido");
  auto ch = std::make_shared<MsgChan>(1);
  {
    std::lock_guard lock(mu_);
    conn_req_[target] = ch;
  }
  // The entry is erased only if it still maps to this call's channel, since a later request for
  // the same target may have replaced it.
  auto drop = [&] {
    std::lock_guard lock(mu_);
    if (conn_req_[target] == ch) conn_req_.erase(target);
  };
  Msg connect = Kind("connect");
  connect.Target = target;
  if (auto st = Send(connect); !st) {
    drop();
    return Fail(st.error());
  }
  auto reply = Await(*ch, Options.connect_reply, ctx, base::Error("o servidor não respondeu"));
  drop();
  if (!reply) return Fail(reply.error());
  if (reply->T == "error") return Fail(reply->Error);
  return SessionOffer{reply->Token, reply->Name};
}

base::Result<QueryResult> Client::Query(const base::ContextPtr& ctx,
                                        const std::vector<std::string>& ids) {
  // Status replies carry no query tag, so query_mu_ keeps one query in flight and each reply
  // reaches the query that sent it.
  std::lock_guard one_at_a_time(query_mu_);
  auto ch = std::make_shared<MsgChan>(1);
  {
    std::lock_guard lock(mu_);
    query_ch_ = ch;
  }
  Msg query = Kind("query");
  for (const auto& id : ids) query.IDs.push_back(proto::NormalizeID(id));
  auto st = Send(query);
  auto reply = st ? Await(*ch, Options.query_reply, ctx, ErrStatusUnknown) : Fail(st.error());
  {
    std::lock_guard lock(mu_);
    // Reset before returning, so a late reply is dropped rather than taken by the next query.
    query_ch_.reset();
  }
  if (!reply) return Fail(reply.error());
  if (!reply->Error.empty()) return Fail(reply->Error);
  return QueryResult{{reply->Online.begin(), reply->Online.end()}, reply->Name};
}

void Client::ReportSessionEnd(const std::string& token, base::Duration duration,
                              const std::string& path) {
  Msg end = Kind("end");
  end.Token = token;
  end.Seconds = ReportedSeconds(duration);
  end.Path = path;
  (void)Send(end);
}

base::Status Client::DownloadUpdate(const base::ContextPtr& ctx, const std::string& hash,
                                    int64_t size,
                                    const std::function<base::Status(base::ByteSpan)>& write) {
  // A separate 'U' connection, so the transfer has its own deadline and does not share wmu_.
  auto tcp = DialServer(ctx, 'U');
  if (!tcp) return Fail(tcp.error());
  auto made = Handshake(ctx, std::move(*tcp), secure::kLabelUpdate);
  if (!made) return Fail(made.error());
  std::shared_ptr<secure::Conn> conn = std::move(*made);
  base::CancelCallback close_on_cancel = ctx->OnCancel([conn] { conn->Close(); });
  struct Closer {
    secure::Conn& c;
    ~Closer() { c.Close(); }
  } closer{*conn};
  Msg ask = Kind("update");
  ask.Hash = hash;
  if (auto st = proto::WriteMsg(*conn, ask); !st) return st;
  conn->SetDeadline(base::After(Options.update_timeout));
  Msg reply;
  if (auto st = proto::ReadMsg(*conn, reply); !st) return st;
  // The reply must echo the requested hash exactly and the expected size, so a hash that differs
  // only in letter case is refused.
  if (reply.T != "update" || reply.Hash != hash || reply.Size != size) {
    return Fail("atualização indisponível");
  }
  crypto::Sha256Hasher hasher;
  base::Bytes buf(kUpdateChunk);
  for (int64_t left = size; left > 0;) {
    auto span = base::MutableByteSpan(buf).first(static_cast<size_t>(std::min<int64_t>(left, kUpdateChunk)));
    auto n = conn->Read(span);
    // A connection that ends before size bytes have arrived counts as an unexpected end.
    if (!n) return Fail(n.error().Is(base::ErrEOF) ? base::ErrUnexpectedEOF : n.error());
    hasher.Update(span.first(*n));
    // Each chunk is hashed and written before the final check, so a corrupt update has been fully
    // written by the time the mismatch is reported.
    if (auto st = write(span.first(*n)); !st) return st;
    left -= static_cast<int64_t>(*n);
  }
  if (base::HexEncode(hasher.Final()) != hash) return Fail("atualização corrompida");
  return {};
}

}  // namespace quillmoor::client
