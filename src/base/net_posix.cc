// TCP connections, dialling and listening on POSIX.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/net.h"
#include "base/socket_core_posix.h"

namespace quillmoor::base {
namespace {

Error ContextError(const Context& ctx) {
  Status st = ctx.Err();
  return st ? ErrCanceled : st.error();
}

void FillAddresses(SocketCore& c) {
  SockAddr local = LocalSockAddr(c.fd);
  c.local_addr = ToNetAddr(local);
  c.local_text = SockAddrText(local);
  c.remote_text = SockAddrText(PeerSockAddr(c.fd));
}

Status SetIntOption(const SocketCore& c, int level, int name, int value) {
  if (::setsockopt(c.fd, level, name, &value, sizeof value) != 0) {
    return Fail(OsError(errno, "setsockopt"));
  }
  return {};
}

Result<std::unique_ptr<TcpConn>> NewConn(std::unique_ptr<SocketCore> core) {
  FillAddresses(*core);
  (void)SetIntOption(*core, IPPROTO_TCP, TCP_NODELAY, 1);
  return std::make_unique<TcpConn>(std::move(core));
}

// Waits for a non-blocking connect to finish; the error text names `addr`.
Status FinishConnect(SocketCore& core, const std::string& addr) {
  for (;;) {
    auto ready = core.Wait(kWriteDir);
    if (!ready) return Fail(ready.error().Is(ErrTimeout) ? ready.error().Wrap(addr)
                                                        : ready.error());
    if (!*ready) continue;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(core.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) return Fail(core.FailureOf(err, addr));
    return {};
  }
}

Result<std::unique_ptr<TcpConn>> DialOne(const SockAddr& to, TimePoint deadline,
                                         Context* ctx) {
  std::string addr = SockAddrText(to);
  int fd = ::socket(to.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(OsError(errno, addr));
  auto core = SocketCore::Make(fd, true);
  if (!core) return Fail(core.error());
  SocketCore& c = **core;
  if (::connect(c.fd, to.get(), to.len) != 0) {
    if (errno != EINPROGRESS) return Fail(OsError(errno, addr));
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
    ssize_t n = ::recv(c.fd, p.data(), p.size(), 0);
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) return Fail(c.Closed() ? ErrClosed : ErrEOF);
    int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK) return Fail(c.FailureOf(err, c.remote_text));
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
    ssize_t n = ::send(c.fd, p.data() + done, p.size() - done, MSG_NOSIGNAL);
    if (n >= 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK) return Fail(c.FailureOf(err, c.remote_text));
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
  if (::shutdown(core_->fd, SHUT_WR) != 0) return Fail(OsError(errno, core_->remote_text));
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
  int secs = static_cast<int>(std::max<int64_t>(
      1, std::chrono::duration_cast<seconds>(idle).count()));
  bool on = idle > Duration::zero();
  if (auto st = SetIntOption(*core_, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0); !st || !on) {
    return st;
  }
  if (auto st = SetIntOption(*core_, IPPROTO_TCP, TCP_KEEPIDLE, secs); !st) return st;
  return SetIntOption(*core_, IPPROTO_TCP, TCP_KEEPINTVL, secs);
}

intptr_t TcpConn::NativeHandle() const { return core_->Closed() ? -1 : core_->fd; }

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
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(OsError(errno, text));
  auto core = SocketCore::Make(fd, false);
  if (!core) return Fail(core.error());
  (void)SetIntOption(**core, SOL_SOCKET, SO_REUSEADDR, 1);
  if (::bind(fd, a.get(), a.len) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    return Fail(OsError(errno, text));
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
    int fd = ::accept4(c.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      auto core = SocketCore::Make(fd, true);
      if (!core) return Fail(core.error());
      return NewConn(std::move(*core));
    }
    int err = errno;
    if (err == EINTR || err == ECONNABORTED) continue;
    if (err != EAGAIN && err != EWOULDBLOCK) return Fail(c.FailureOf(err, c.local_text));
    if (auto w = c.Wait(kReadDir); !w) return Fail(w.error());
  }
}

void TcpListener::Close() { core_->Close(); }
NetAddr TcpListener::Addr() const { return core_->local_addr; }

}  // namespace quillmoor::base
