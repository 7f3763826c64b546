// Batched UDP I/O on Windows: plain sendto per datagram; ReadBatch waits for one
// datagram and then takes the ones already waiting without blocking.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

#include "base/socket_core.h"
#include "base/udp_batch.h"

namespace quillmoor::base {
namespace {

enum class Got { kDatagram, kNothing, kError };

// One non-blocking recvfrom into slot i of the batch.
Got ReceiveOne(SOCKET s, UdpRecvBatch& b, size_t i, int& err) {
  const MutableByteSpan slot = b.Slot(i);
  SockAddr src;
  src.len = sizeof src.storage;
  const int n = ::recvfrom(s, reinterpret_cast<char*>(slot.data()), static_cast<int>(slot.size()),
                           0, reinterpret_cast<sockaddr*>(&src.storage), &src.len);
  if (n >= 0) {
    b.Add(i, 0, static_cast<size_t>(n), ToNetAddr(src));  // too long: dropped by Add
    return Got::kDatagram;
  }
  err = WSAGetLastError();
  if (err == WSAEMSGSIZE || err == WSAECONNRESET) return Got::kDatagram;  // dropped
  return err == WSAEWOULDBLOCK ? Got::kNothing : Got::kError;
}

}  // namespace

Status UdpSocket::WriteBatch(const UdpSendBatch& batch, const NetAddr& to) {
  for (size_t i = 0; i < batch.Count(); ++i) {
    if (auto st = WriteTo(batch.Datagram(i), to); !st) return st;
  }
  return {};
}

Status UdpSocket::ReadBatch(UdpRecvBatch& batch) {
  SocketCore& c = *core_;
  SocketUse use(c);
  if (auto st = use.Ready(kReadDir); !st) return st;
  // One byte beyond the limit, so that a datagram just too long shows as such.
  batch.Prepare(std::min<size_t>(batch.max_datagram() + 1, INT_MAX));
  size_t slot = 0;
  for (;;) {
    int err = 0;
    switch (ReceiveOne(c.sock, batch, slot, err)) {
      case Got::kDatagram:
        if (++slot < batch.reads()) continue;
        break;
      case Got::kError:
        return Fail(c.FailureOf(err, c.local_text));
      case Got::kNothing:
        break;
    }
    if (batch.Count() > 0) return {};
    slot = 0;
    if (auto w = c.Wait(kReadDir); !w) return Fail(w.error());
  }
}

}  // namespace quillmoor::base
