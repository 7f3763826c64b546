// TCP connections, dialling and listening (the system calls are in net_*.cc and
// socket_core_*.cc).

#include "base/net.h"

#include <algorithm>

#include "base/socket_core.h"

namespace quillmoor::base {
namespace {

// An ok status from Err() is reported as ErrCanceled, so callers get an error either way.
Error ContextError(const Context& ctx) {
  Status st = ctx.Err();
  return st ? ErrCanceled : st.error();
}

void FillAddresses(SocketCore& c) {
  SockAddr local = LocalSockAddr(c.sock);
  c.local_addr = ToNetAddr(local);
  c.local_text = SockAddrText(local);
  c.remote_text = SockAddrText(PeerSockAddr(c.sock));
}

Result<std::unique_ptr<TcpConn>> NewConn(std::unique_ptr<SocketCore> core) {
  FillAddresses(*core);
  (void)SetIntOption(*core, IPPROTO_TCP, TCP_NODELAY, 1);
  return std::make_unique<TcpConn>(std::move(core));
}

// Waits for a non-blocking connect to finish; the error text names `addr`.
Status FinishConnect(SocketCore& core, const std::string& addr) {
  for (;;) {
    // A ready result of false is not an outcome yet, so the loop waits again; only a timeout error
    // is wrapped with the address.
    auto ready = core.Wait(kWriteDir);
    if (!ready) return Fail(ready.error().Is(ErrTimeout) ? ready.error().Wrap(addr)
                                                        : ready.error());
    if (!*ready) continue;
    int err = 0;
    SockLen len = sizeof err;
    // SO_ERROR holds the result of the pending connect; when it cannot be read, the socket's last
    // error takes its place.
    if (::getsockopt(core.sock, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) !=
        0) {
      err = LastSocketError();
    }
    if (err != 0) return Fail(core.FailureOf(err, addr));
    return {};
  }
}

Result<std::unique_ptr<TcpConn>> DialOne(const SockAddr& to, TimePoint deadline,
                                         Context* ctx) {
  std::string addr = SockAddrText(to);
  auto core = NewSocket(to.family(), SOCK_STREAM, true, addr);
  if (!core) return Fail(core.error());
  SocketCore& c = **core;
  // A connect that succeeds at once skips the wait entirely.
  if (::connect(c.sock, to.get(), to.len) != 0) {
    int err = LastSocketError();
    if (!ConnectPending(err)) return Fail(OsError(err, addr));
    c.SetDeadline(kWriteDir, deadline);
    CancelCallback close_on_cancel;
    // Cancellation closes the socket, which ends the wait in FinishConnect.
    if (ctx != nullptr) close_on_cancel = ctx->OnCancel([&c] { c.Close(); });
    Status st;
    {
      SocketUse use(c);
      st = FinishConnect(c, addr);
    }
    // When Stop reports false, the context's error is returned in place of the connect result.
    if (ctx != nullptr && !close_on_cancel.Stop()) return Fail(ContextError(*ctx));
    if (!st) return Fail(st.error());
    // The deadline is cleared, so writes on the new connection do not inherit the dialling
    // deadline.
    c.SetDeadline(kWriteDir, kNoDeadline);
  }
  return NewConn(std::move(*core));
}

}  // namespace

// --- TcpConn ---

TcpConn::TcpConn(std::unique_ptr<SocketCore> core) : core_(std::move(core)) {}
TcpConn::~TcpConn() = default;

Result<size_t> TcpConn::Read(MutableByteSpan p) {
  // An empty buffer returns 0 without touching the socket.
  if (p.empty()) return 0;
  SocketCore& c = *core_;
  SocketUse use(c);
  if (auto st = use.Ready(kReadDir); !st) return Fail(st.error());
  for (;;) {
    std::ptrdiff_t n = Recv(c.sock, p);
    if (n > 0) return static_cast<size_t>(n);
    // A zero-byte receive means end of stream: ErrClosed when this side closed the socket, ErrEOF
    // otherwise.
    if (n == 0) return Fail(c.Closed() ? ErrClosed : ErrEOF);
    if (auto st = c.AfterFailure(kReadDir, LastSocketError(), c.remote_text); !st) {
      return Fail(st.error());
    }
  }
}

Result<size_t> TcpConn::Write(ByteSpan p) {
  SocketCore& c = *core_;
  SocketUse use(c);
  if (auto st = use.Ready(kWriteDir); !st) return Fail(st.error());
  size_t done = 0;
  // The loop keeps sending until every byte is gone; a failure that AfterFailure accepts is
  // retried, and any other ends the call.
  while (done < p.size()) {
    std::ptrdiff_t n = Send(c.sock, p.subspan(done));
    if (n >= 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (auto st = c.AfterFailure(kWriteDir, LastSocketError(), c.remote_text); !st) {
      return Fail(st.error());
    }
  }
  return p.size();
}

void TcpConn::Close() { core_->Close(); }
void TcpConn::SetReadDeadline(TimePoint t) { core_->SetDeadline(kReadDir, t); }
void TcpConn::SetWriteDeadline(TimePoint t) { core_->SetDeadline(kWriteDir, t); }
std::string TcpConn::RemoteAddr() const { return core_->remote_text; }
std::string TcpConn::LocalAddr() const { return core_->local_text; }

Status TcpConn::CloseWrite() {
  SocketUse use(*core_);
  if (!use.ok()) return Fail(ErrClosed);
  if (::shutdown(core_->sock, kShutWrite) != 0) {
    return Fail(OsError(LastSocketError(), core_->remote_text));
  }
  return {};
}

Status TcpConn::SetNoDelay(bool on) {
  SocketUse use(*core_);
  if (!use.ok()) return Fail(ErrClosed);
  return SetIntOption(*core_, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

intptr_t TcpConn::NativeHandle() const {
  // -1 once the socket is closed.
  return core_->Closed() ? -1 : static_cast<intptr_t>(core_->sock);
}

// --- DialTcp ---

Result<std::unique_ptr<TcpConn>> DialTcp(std::string_view host_port, TimePoint deadline,
                                         Context* ctx) {
  auto hp = SplitHostPort(host_port);
  if (!hp) return Fail(hp.error());
  auto addrs = Resolve(*hp, AF_UNSPEC, SOCK_STREAM, false);
  if (!addrs) return Fail(addrs.error());
  Error last("sem endereço para \"" + std::string(host_port) + "\"");
  // The context's deadline, when earlier, bounds every attempt.
  if (ctx != nullptr) deadline = std::min(deadline, ctx->Deadline());
  for (const SockAddr& a : *addrs) {
    if (ctx != nullptr && ctx->Done()) return Fail(ContextError(*ctx));
    auto conn = DialOne(a, deadline, ctx);
    if (conn) return conn;
    last = conn.error();
    // A timeout or a cancellation ends the loop, since later addresses share the same deadline.
    // Other errors move on to the next address, and the last error is reported: for example, a
    // refusal followed by a timeout returns the timeout.
    if (last.Is(ErrTimeout) || last.Is(ErrCanceled)) break;
  }
  return Fail(last);
}

// --- TcpListener ---

TcpListener::TcpListener(std::unique_ptr<SocketCore> core) : core_(std::move(core)) {}
TcpListener::~TcpListener() = default;

Result<std::unique_ptr<TcpListener>> TcpListener::Listen(std::string_view host_port) {
  auto hp = SplitHostPort(host_port);
  if (!hp) return Fail(hp.error());
  auto addrs = Resolve(*hp, AF_INET, SOCK_STREAM, true);
  if (!addrs) return Fail(addrs.error());
  // Only IPv4 is resolved, and only the first address is bound.
  const SockAddr& a = addrs->front();
  std::string text = SockAddrText(a);
  auto core = NewSocket(AF_INET, SOCK_STREAM, false, text);
  if (!core) return Fail(core.error());
  if (auto st = BindSocket(**core, a, SOCK_STREAM, text); !st) return Fail(st.error());
  FillAddresses(**core);
  return std::make_unique<TcpListener>(std::move(*core));
}

Result<std::unique_ptr<TcpConn>> TcpListener::Accept(TimePoint deadline) {
  SocketCore& c = *core_;
  SocketUse use(c);
  if (!use.ok()) return Fail(ErrClosed);
  c.SetDeadline(kReadDir, deadline);
  for (;;) {
    NativeSocket s = AcceptSocket(c.sock);
    if (s != kNoSocket) {
      auto core = SocketCore::Make(s, true);
      if (!core) return Fail(core.error());
      return NewConn(std::move(*core));
    }
    int err = LastSocketError();
    // A connection the peer abandoned before it was accepted is skipped, and accepting continues.
    if (PeerGaveUp(err)) continue;
    if (auto st = c.AfterFailure(kReadDir, err, c.local_text); !st) return Fail(st.error());
  }
}

void TcpListener::Close() { core_->Close(); }
NetAddr TcpListener::Addr() const { return core_->local_addr; }

}  // namespace quillmoor::base
