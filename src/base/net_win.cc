// The TCP calls that differ on Windows (net.cc holds the rest).

#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

#include "base/net.h"
#include "base/socket_core.h"

namespace quillmoor::base {
namespace {

// Winsock send and recv take int lengths. Larger spans are capped at INT_MAX, so one call moves at
// most that many bytes and returns the count.
int ClampLen(size_t n) { return static_cast<int>(std::min<size_t>(n, INT_MAX)); }

}  // namespace

std::ptrdiff_t Recv(SOCKET s, MutableByteSpan buf) {
  return ::recv(s, reinterpret_cast<char*>(buf.data()), ClampLen(buf.size()), 0);
}

std::ptrdiff_t Send(SOCKET s, ByteSpan buf) {
  return ::send(s, reinterpret_cast<const char*>(buf.data()), ClampLen(buf.size()), 0);
}

// A non-blocking Winsock connect reports WSAEWOULDBLOCK; both codes are treated as a connect still
// in progress.
bool ConnectPending(int err) { return err == WSAEWOULDBLOCK || err == WSAEINPROGRESS; }

SOCKET AcceptSocket(SOCKET listener) { return ::accept(listener, nullptr, nullptr); }

// A connection reset while it waits in the accept queue is treated as the peer giving up.
bool PeerGaveUp(int err) { return err == WSAECONNRESET; }

Status TcpConn::SetKeepAlive(Duration idle) {
  SocketUse use(*core_);
  if (!use.ok()) return Fail(ErrClosed);
  auto ms = std::chrono::duration_cast<milliseconds>(idle).count();
  tcp_keepalive vals{};
  vals.onoff = idle > Duration::zero() ? 1 : 0;
  // The clamp turns anything under a second into 1000ms, including the zero sent when turning
  // keep-alive off. For example, 30s gives 30000.
  vals.keepalivetime = static_cast<ULONG>(std::clamp<int64_t>(ms, 1000, ULONG_MAX / 2));
  // The probe interval is the same as the idle time.
  vals.keepaliveinterval = vals.keepalivetime;
  DWORD returned = 0;
  if (::WSAIoctl(core_->sock, SIO_KEEPALIVE_VALS, &vals, sizeof vals, nullptr, 0, &returned,
                 nullptr, nullptr) != 0) {
    // A failure carries the Winsock error code with the "keep-alive" label.
    return Fail(OsError(WSAGetLastError(), "keep-alive"));
  }
  return {};
}

}  // namespace quillmoor::base
