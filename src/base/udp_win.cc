// UDP sockets on Windows (Winsock 2).

#include <winsock2.h>
#include <mswsock.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

#include "base/net.h"
#include "base/socket_core_win.h"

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

namespace {

// Without this, an ICMP "port unreachable" for an earlier datagram makes the next
// recvfrom fail with WSAECONNRESET, which would end a hole-punching receiver.
void IgnorePortUnreachable(SOCKET s) {
  BOOL report = FALSE;
  DWORD returned = 0;
  ::WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr,
             nullptr);
}

}  // namespace

Result<std::unique_ptr<UdpSocket>> UdpSocket::Bind(std::string_view host_port) {
  if (auto st = StartWinsock(); !st) return Fail(st.error());
  auto local = ResolveUdpAddr(host_port);
  if (!local) return Fail(local.error());
  SockAddr a = ToSockAddr(*local);
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return Fail(OsError(WSAGetLastError(), local->ToString()));
  auto core = SocketCore::Make(s, false);
  if (!core) return Fail(core.error());
  BOOL exclusive = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
  if (::bind(s, a.get(), a.len) != 0) {
    return Fail(OsError(BindErrorCode(WSAGetLastError()), local->ToString()));
  }
  IgnorePortUnreachable(s);
  SocketCore& c = **core;
  c.local_addr = ToNetAddr(LocalSockAddr(s));
  c.local_text = c.local_addr.ToString();
  return std::make_unique<UdpSocket>(std::move(*core));
}

Result<size_t> UdpSocket::ReadFrom(MutableByteSpan buf, NetAddr* from) {
  SocketCore& c = *core_;
  SocketUse use(c);
  if (!use.ok()) return Fail(ErrClosed);
  if (auto st = c.CheckDeadline(kReadDir); !st) return Fail(st.error());
  const int len = static_cast<int>(std::min<size_t>(buf.size(), INT_MAX));
  for (;;) {
    SockAddr src;
    src.len = sizeof src.storage;
    int n = ::recvfrom(c.sock, reinterpret_cast<char*>(buf.data()), len, 0,
                       reinterpret_cast<sockaddr*>(&src.storage), &src.len);
    if (n >= 0) {
      if (from != nullptr) *from = ToNetAddr(src);
      return static_cast<size_t>(n);
    }
    int err = WSAGetLastError();
    if (err == WSAEMSGSIZE) return Fail(ErrDatagramTooLarge);
    if (err == WSAECONNRESET) continue;  // a stale ICMP report; see IgnorePortUnreachable
    if (err != WSAEWOULDBLOCK) return Fail(c.FailureOf(err, c.local_text));
    if (auto w = c.Wait(kReadDir); !w) return Fail(w.error());
  }
}

Status UdpSocket::WriteTo(ByteSpan buf, const NetAddr& to) {
  SocketCore& c = *core_;
  SocketUse use(c);
  if (!use.ok()) return Fail(ErrClosed);
  if (auto st = c.CheckDeadline(kWriteDir); !st) return Fail(st.error());
  SockAddr dst = ToSockAddr(to);
  const int len = static_cast<int>(std::min<size_t>(buf.size(), INT_MAX));
  for (;;) {
    int n = ::sendto(c.sock, reinterpret_cast<const char*>(buf.data()), len, 0, dst.get(),
                     dst.len);
    if (n >= 0) return {};
    int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK) return Fail(c.FailureOf(err, to.ToString()));
    if (auto w = c.Wait(kWriteDir); !w) return Fail(w.error());
  }
}

void UdpSocket::SetReadDeadline(TimePoint t) { core_->SetDeadline(kReadDir, t); }
void UdpSocket::SetWriteDeadline(TimePoint t) { core_->SetDeadline(kWriteDir, t); }
void UdpSocket::Close() { core_->Close(); }
NetAddr UdpSocket::LocalAddr() const { return core_->local_addr; }
intptr_t UdpSocket::NativeHandle() const {
  return core_->Closed() ? -1 : static_cast<intptr_t>(core_->sock);
}

Status UdpSocket::SetBufferSizes(int receive, int send) {
  SocketUse use(*core_);
  if (!use.ok()) return Fail(ErrClosed);
  if (::setsockopt(core_->sock, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive),
                   sizeof receive) != 0 ||
      ::setsockopt(core_->sock, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&send),
                   sizeof send) != 0) {
    return Fail(OsError(WSAGetLastError(), core_->local_text));
  }
  return {};
}

}  // namespace quillmoor::base
