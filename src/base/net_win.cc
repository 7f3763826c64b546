// TCP connections, dialling and listening on Windows (Winsock 2).

#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

#include "base/net.h"
#include "base/socket_core_win.h"

namespace quillmoor::base {
namespace {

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

Status SetIntOption(const SocketCore& c, int level, int name, int value) {
  if (::setsockopt(c.sock, level, name, reinterpret_cast<const char*>(&value),
                   sizeof value) != 0) {
    return Fail(OsError(WSAGetLastError(), "setsockopt"));
  }
  return {};
}

Result<std::unique_ptr<TcpConn>> NewConn(std::unique_ptr<SocketCore> core) {
  FillAddresses(*core);
  (void)SetIntOption(*core, IPPROTO_TCP, TCP_NODELAY, 1);
  return std::make_unique<TcpConn>(std::move(core));
}

Status FinishConnect(SocketCore& core, const std::string& addr) {
  for (;;) {
    auto ready = core.Wait(kWriteDir);
    if (!ready) return Fail(ready.error().Is(ErrTimeout) ? ready.error().Wrap(addr)
                                                        : ready.error());
    if (!*ready) continue;
    int err = 0;
    int len = sizeof err;
    if (::getsockopt(core.sock, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err),
                     &len) != 0) {
      err = WSAGetLastError();
    }
    if (err != 0) return Fail(core.FailureOf(err, addr));
    return {};
  }
}

Result<std::unique_ptr<TcpConn>> DialOne(const SockAddr& to, TimePoint deadline,
                                         Context* ctx) {
  std::string addr = SockAddrText(to);
  SOCKET s = ::socket(to.family(), SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return Fail(OsError(WSAGetLastError(), addr));
  auto core = SocketCore::Make(s, true);
  if (!core) return Fail(core.error());
  SocketCore& c = **core;
  if (::connect(c.sock, to.get(), to.len) != 0) {
    int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK && err != WSAEINPROGRESS) return Fail(OsError(err, addr));
    c.SetDeadline(kWriteDir, deadline);
    CancelCallback close_on_cancel;
    if (ctx != nullptr) close_on_cancel = ctx->OnCancel([&c] { c.Close(); });
    Status st;
    {
      SocketUse use(c);
      st = FinishConnect(c, addr);
    }
    if (ctx != nullptr && !close_on_cancel.Stop()) return Fail(ContextError(*ctx));
    if (!st) return Fail(st.error());
    c.SetDeadline(kWriteDir, kNoDeadline);
  }
  return NewConn(std::move(*core));
}

int ClampLen(size_t n) { return static_cast<int>(std::min<size_t>(n, INT_MAX)); }

}  // namespace

// --- TcpConn ---

TcpConn::TcpConn(std::unique_ptr<SocketCore> core) : core_(std::move(core)) {}
TcpConn::~TcpConn() = default;

Result<size_t> TcpConn::Read(MutableByteSpan p) {
  if (p.empty()) return 0;
  SocketCore& c = *core_;
  SocketUse use(c);
  if (!use.ok()) return Fail(ErrClosed);
  if (auto st = c.CheckDeadline(kReadDir); !st) return Fail(st.error());
  for (;;) {
    int n = ::recv(c.sock, reinterpret_cast<char*>(p.data()), ClampLen(p.size()), 0);
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) return Fail(c.Closed() ? ErrClosed : ErrEOF);
    int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK) return Fail(c.FailureOf(err, c.remote_text));
    if (auto w = c.Wait(kReadDir); !w) return Fail(w.error());
  }
}

Result<size_t> TcpConn::Write(ByteSpan p) {
  SocketCore& c = *core_;
  SocketUse use(c);
  if (!use.ok()) return Fail(ErrClosed);
  if (auto st = c.CheckDeadline(kWriteDir); !st) return Fail(st.error());
  size_t done = 0;
  while (done < p.size()) {
    int n = ::send(c.sock, reinterpret_cast<const char*>(p.data() + done),
                   ClampLen(p.size() - done), 0);
    if (n >= 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK) return Fail(c.FailureOf(err, c.remote_text));
    if (auto w = c.Wait(kWriteDir); !w) return Fail(w.error());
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
  if (::shutdown(core_->sock, SD_SEND) != 0) {
    return Fail(OsError(WSAGetLastError(), core_->remote_text));
  }
  return {};
}

Status TcpConn::SetNoDelay(bool on) {
  SocketUse use(*core_);
  if (!use.ok()) return Fail(ErrClosed);
  return SetIntOption(*core_, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

Status TcpConn::SetKeepAlive(Duration idle) {
  SocketUse use(*core_);
  if (!use.ok()) return Fail(ErrClosed);
  auto ms = std::chrono::duration_cast<milliseconds>(idle).count();
  tcp_keepalive vals{};
  vals.onoff = idle > Duration::zero() ? 1 : 0;
  vals.keepalivetime = static_cast<ULONG>(std::clamp<int64_t>(ms, 1000, ULONG_MAX / 2));
  vals.keepaliveinterval = vals.keepalivetime;
  DWORD returned = 0;
  if (::WSAIoctl(core_->sock, SIO_KEEPALIVE_VALS, &vals, sizeof vals, nullptr, 0, &returned,
                 nullptr, nullptr) != 0) {
    return Fail(OsError(WSAGetLastError(), "keep-alive"));
  }
  return {};
}

intptr_t TcpConn::NativeHandle() const {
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
  if (ctx != nullptr) deadline = std::min(deadline, ctx->Deadline());
  for (const SockAddr& a : *addrs) {
    if (ctx != nullptr && ctx->Done()) return Fail(ContextError(*ctx));
    auto conn = DialOne(a, deadline, ctx);
    if (conn) return conn;
    last = conn.error();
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
  const SockAddr& a = addrs->front();
  std::string text = SockAddrText(a);
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return Fail(OsError(WSAGetLastError(), text));
  auto core = SocketCore::Make(s, false);
  if (!core) return Fail(core.error());
  // Another process may not take over the port while we listen on it.
  (void)SetIntOption(**core, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
  if (::bind(s, a.get(), a.len) != 0 || ::listen(s, SOMAXCONN) != 0) {
    return Fail(OsError(BindErrorCode(WSAGetLastError()), text));
  }
  FillAddresses(**core);
  return std::make_unique<TcpListener>(std::move(*core));
}

Result<std::unique_ptr<TcpConn>> TcpListener::Accept(TimePoint deadline) {
  SocketCore& c = *core_;
  SocketUse use(c);
  if (!use.ok()) return Fail(ErrClosed);
  c.SetDeadline(kReadDir, deadline);
  for (;;) {
    SOCKET s = ::accept(c.sock, nullptr, nullptr);
    if (s != INVALID_SOCKET) {
      auto core = SocketCore::Make(s, true);
      if (!core) return Fail(core.error());
      return NewConn(std::move(*core));
    }
    int err = WSAGetLastError();
    if (err == WSAECONNRESET) continue;  // the peer gave up before we accepted
    if (err != WSAEWOULDBLOCK) return Fail(c.FailureOf(err, c.local_text));
    if (auto w = c.Wait(kReadDir); !w) return Fail(w.error());
  }
}

void TcpListener::Close() { core_->Close(); }
NetAddr TcpListener::Addr() const { return core_->local_addr; }

}  // namespace quillmoor::base
