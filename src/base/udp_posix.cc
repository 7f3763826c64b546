// The UDP calls that differ on POSIX (udp.cc holds the rest).

#include "base/socket_core.h"

namespace quillmoor::base {

// MSG_TRUNC makes recvfrom return the datagram's full size, so a datagram that did
// not fit shows as more than buf.size().
std::ptrdiff_t RecvFrom(int fd, MutableByteSpan buf, SockAddr& from) {
  from.len = sizeof from.storage;
  return ::recvfrom(fd, buf.data(), buf.size(), MSG_TRUNC, from.get(), &from.len);
}

std::ptrdiff_t SendTo(int fd, ByteSpan buf, const SockAddr& to) {
  return ::sendto(fd, buf.data(), buf.size(), MSG_NOSIGNAL, to.get(), to.len);
}

void PrepareBoundUdp(const SocketCore&) {}

}  // namespace quillmoor::base
