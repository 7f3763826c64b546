// UDP sockets (the system calls are in udp_*.cc and socket_core_*.cc).

#include "base/net.h"
#include "base/socket_core.h"

namespace quillmoor::base {

Result<NetAddr> ResolveUdpAddr(std::string_view host_port) {
  auto hp = SplitHostPort(host_port);
  if (!hp) return Fail(hp.error());
  // An empty host gives address 0 with the given port and skips name resolution.
  if (hp->host.empty()) return NetAddr{0, hp->port};
  // Only IPv4 datagram results are requested, and the first is used.
  auto addrs = Resolve(*hp, AF_INET, SOCK_DGRAM, false);
  if (!addrs) return Fail(addrs.error());
  return ToNetAddr(addrs->front());
}

UdpSocket::UdpSocket(std::unique_ptr<SocketCore> core) : core_(std::move(core)) {}
UdpSocket::~UdpSocket() = default;

Result<std::unique_ptr<UdpSocket>> UdpSocket::Bind(std::string_view host_port) {
  if (auto st = StartSockets(); !st) return Fail(st.error());
  auto local = ResolveUdpAddr(host_port);
  if (!local) return Fail(local.error());
  const std::string text = local->ToString();
  auto core = NewSocket(AF_INET, SOCK_DGRAM, false, text);
  if (!core) return Fail(core.error());
  SocketCore& c = **core;
  if (auto st = BindSocket(c, ToSockAddr(*local), SOCK_DGRAM, text); !st) {
    return Fail(st.error());
  }
  PrepareBoundUdp(c);
  // The local address is read back after binding, so port 0 turns into the port the system picked.
  c.local_addr = ToNetAddr(LocalSockAddr(c.sock));
  c.local_text = c.local_addr.ToString();
  return std::make_unique<UdpSocket>(std::move(*core));
}

Result<size_t> UdpSocket::ReadFrom(MutableByteSpan buf, NetAddr* from) {
  SocketCore& c = *core_;
  SocketUse use(c);
  if (auto st = use.Ready(kReadDir); !st) return Fail(st.error());
  // Each failed receive goes to AfterFailure; the loop retries while it succeeds and returns its
  // error otherwise.
  for (;;) {
    SockAddr src;
    std::ptrdiff_t n = RecvFrom(c.sock, buf, src);
    if (n >= 0) {
      // A length beyond buf means the datagram did not fit; this fails with ErrDatagramTooLarge
      // rather than returning a short count.
      if (static_cast<size_t>(n) > buf.size()) return Fail(ErrDatagramTooLarge);
      // from may be null when the caller does not need the sender.
      if (from != nullptr) *from = ToNetAddr(src);
      return static_cast<size_t>(n);
    }
    if (auto st = c.AfterFailure(kReadDir, LastSocketError(), c.local_text); !st) {
      return Fail(st.error());
    }
  }
}

Status UdpSocket::WriteTo(ByteSpan buf, const NetAddr& to) {
  SocketCore& c = *core_;
  SocketUse use(c);
  if (auto st = use.Ready(kWriteDir); !st) return st;
  SockAddr dst = ToSockAddr(to);
  for (;;) {
    if (SendTo(c.sock, buf, dst) >= 0) return {};
    // Write failures name the destination rather than the local address.
    if (auto st = c.AfterFailure(kWriteDir, LastSocketError(), to.ToString()); !st) return st;
  }
}

void UdpSocket::SetReadDeadline(TimePoint t) { core_->SetDeadline(kReadDir, t); }
void UdpSocket::SetWriteDeadline(TimePoint t) { core_->SetDeadline(kWriteDir, t); }
void UdpSocket::Close() { core_->Close(); }
NetAddr UdpSocket::LocalAddr() const { return core_->local_addr; }
intptr_t UdpSocket::NativeHandle() const {
  // Once closed this answers -1 instead of the old socket value.
  return core_->Closed() ? -1 : static_cast<intptr_t>(core_->sock);
}

Status UdpSocket::SetBufferSizes(int receive, int send) {
  SocketUse use(*core_);
  // A closed socket gives ErrClosed rather than an OS error from setsockopt.
  if (!use.ok()) return Fail(ErrClosed);
  const NativeSocket s = core_->sock;
  // The receive size is set first; if it fails, the send size is never tried, and the OS error
  // names the local address.
  if (::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive),
                   sizeof receive) != 0 ||
      ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&send),
                   sizeof send) != 0) {
    return Fail(OsError(LastSocketError(), core_->local_text));
  }
  return {};
}

}  // namespace quillmoor::base
