// UDP sockets on POSIX.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "base/net.h"
#include "base/socket_core_posix.h"

namespace quillmoor::base {

Result<NetAddr> ResolveUdpAddr(std::string_view host_port) {
  auto hp = SplitHostPort(host_port);
  if (!hp) return Fail(hp.error());
  if (hp->host.empty()) return NetAddr{0, hp->port};
  auto addrs = Resolve(*hp, AF_INET, SOCK_DGRAM, false);
  if (!addrs) return Fail(addrs.error());
  return ToNetAddr(addrs->front());
}

UdpSocket::UdpSocket(std::unique_ptr<SocketCore> core) : core_(std::move(core)) {}
UdpSocket::~UdpSocket() = default;

Result<std::unique_ptr<UdpSocket>> UdpSocket::Bind(std::string_view host_port) {
  auto local = ResolveUdpAddr(host_port);
  if (!local) return Fail(local.error());
  SockAddr a = ToSockAddr(*local);
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(OsError(errno, local->ToString()));
  auto core = SocketCore::Make(fd, false);
  if (!core) return Fail(core.error());
  if (::bind(fd, a.get(), a.len) != 0) return Fail(OsError(errno, local->ToString()));
  SocketCore& c = **core;
  c.local_addr = ToNetAddr(LocalSockAddr(fd));
  c.local_text = c.local_addr.ToString();
  return std::make_unique<UdpSocket>(std::move(*core));
}

Result<size_t> UdpSocket::ReadFrom(MutableByteSpan buf, NetAddr* from) {
  SocketCore& c = *core_;
  SocketUse use(c);
  if (!use.ok()) return Fail(ErrClosed);
  if (auto st = c.CheckDeadline(kReadDir); !st) return Fail(st.error());
  for (;;) {
    SockAddr src;
    src.len = sizeof src.storage;
    ssize_t n = ::recvfrom(c.fd, buf.data(), buf.size(), MSG_TRUNC,
                           reinterpret_cast<sockaddr*>(&src.storage), &src.len);
    if (n >= 0) {
      if (static_cast<size_t>(n) > buf.size()) return Fail(ErrDatagramTooLarge);
      if (from != nullptr) *from = ToNetAddr(src);
      return static_cast<size_t>(n);
    }
    int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK) return Fail(c.FailureOf(err, c.local_text));
    if (auto w = c.Wait(kReadDir); !w) return Fail(w.error());
  }
}

Status UdpSocket::WriteTo(ByteSpan buf, const NetAddr& to) {
  SocketCore& c = *core_;
  SocketUse use(c);
  if (!use.ok()) return Fail(ErrClosed);
  if (auto st = c.CheckDeadline(kWriteDir); !st) return Fail(st.error());
  SockAddr dst = ToSockAddr(to);
  for (;;) {
    ssize_t n = ::sendto(c.fd, buf.data(), buf.size(), MSG_NOSIGNAL, dst.get(), dst.len);
    if (n >= 0) return {};
    int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK) return Fail(c.FailureOf(err, to.ToString()));
    if (auto w = c.Wait(kWriteDir); !w) return Fail(w.error());
  }
}

void UdpSocket::SetReadDeadline(TimePoint t) { core_->SetDeadline(kReadDir, t); }
void UdpSocket::SetWriteDeadline(TimePoint t) { core_->SetDeadline(kWriteDir, t); }
void UdpSocket::Close() { core_->Close(); }
NetAddr UdpSocket::LocalAddr() const { return core_->local_addr; }
intptr_t UdpSocket::NativeHandle() const { return core_->Closed() ? -1 : core_->fd; }

Status UdpSocket::SetBufferSizes(int receive, int send) {
  SocketUse use(*core_);
  if (!use.ok()) return Fail(ErrClosed);
  if (::setsockopt(core_->fd, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive) != 0 ||
      ::setsockopt(core_->fd, SOL_SOCKET, SO_SNDBUF, &send, sizeof send) != 0) {
    return Fail(OsError(errno, core_->local_text));
  }
  return {};
}

}  // namespace quillmoor::base
