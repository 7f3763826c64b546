// The TCP calls that differ on POSIX (net.cc holds the rest).

#include <algorithm>

#include "base/net.h"
#include "base/socket_core.h"

namespace quillmoor::base {

std::ptrdiff_t Recv(int fd, MutableByteSpan buf) { return ::recv(fd, buf.data(), buf.size(), 0); }

std::ptrdiff_t Send(int fd, ByteSpan buf) {
  // MSG_NOSIGNAL makes a send to a peer that has gone return an error instead of raising SIGPIPE.
  return ::send(fd, buf.data(), buf.size(), MSG_NOSIGNAL);
}

bool ConnectPending(int err) { return err == EINPROGRESS; }

int AcceptSocket(int listener) {
  // accept4 makes the new socket non-blocking and close-on-exec in the same call that creates it.
  return ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

bool PeerGaveUp(int err) { return err == ECONNABORTED; }

Status TcpConn::SetKeepAlive(Duration idle) {
  SocketUse use(*core_);
  if (!use.ok()) return Fail(ErrClosed);
  // The value is at least one second: 500ms becomes 1, and 30s becomes 30.
  int secs = static_cast<int>(std::max<int64_t>(
      1, std::chrono::duration_cast<seconds>(idle).count()));
  bool on = idle > Duration::zero();
  // Turning keep-alive off returns right after SO_KEEPALIVE is set to 0; the timing options are
  // set only when turning it on.
  if (auto st = SetIntOption(*core_, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0); !st || !on) {
    return st;
  }
  if (auto st = SetIntOption(*core_, IPPROTO_TCP, TCP_KEEPIDLE, secs); !st) return st;
  // The probe interval is set to the same number of seconds as the idle time.
  return SetIntOption(*core_, IPPROTO_TCP, TCP_KEEPINTVL, secs);
}

}  // namespace quillmoor::base
