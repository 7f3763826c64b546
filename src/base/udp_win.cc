// The UDP calls that differ on Windows (udp.cc holds the rest).

#include <winsock2.h>
#include <mswsock.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

#include "base/socket_core.h"

namespace quillmoor::base {
namespace {

int ClampLen(size_t n) { return static_cast<int>(std::min<size_t>(n, INT_MAX)); }

}  // namespace

// Winsock refuses a datagram that does not fit with WSAEMSGSIZE; that shows as
// more than buf.size(). A WSAECONNRESET is a stale ICMP report (see
// PrepareBoundUdp): receive again.
std::ptrdiff_t RecvFrom(SOCKET s, MutableByteSpan buf, SockAddr& from) {
  const int len = ClampLen(buf.size());
  for (;;) {
    from.len = sizeof from.storage;
    int n = ::recvfrom(s, reinterpret_cast<char*>(buf.data()), len, 0, from.get(), &from.len);
    if (n >= 0) return n;
    int err = WSAGetLastError();
    if (err == WSAEMSGSIZE) return static_cast<std::ptrdiff_t>(buf.size()) + 1;
    if (err != WSAECONNRESET) return -1;
  }
}

std::ptrdiff_t SendTo(SOCKET s, ByteSpan buf, const SockAddr& to) {
  return ::sendto(s, reinterpret_cast<const char*>(buf.data()), ClampLen(buf.size()), 0,
                  to.get(), to.len);
}

// Without this, an ICMP "port unreachable" for an earlier datagram makes the next
// recvfrom fail with WSAECONNRESET, which would end a hole-punching receiver.
void PrepareBoundUdp(const SocketCore& c) {
  BOOL report = FALSE;
  DWORD returned = 0;
  ::WSAIoctl(c.sock, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned,
             nullptr, nullptr);
}

}  // namespace quillmoor::base
