#pragma once
// The POSIX side of base/socket_core.h: system headers, the descriptor type and
// the state a blocked call is woken through. Include base/socket_core.h instead.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>

namespace quillmoor::base {

using NativeSocket = int;
using SockLen = socklen_t;
inline constexpr NativeSocket kNoSocket = -1;
inline constexpr int kShutWrite = SHUT_WR;
inline constexpr int kShutBoth = SHUT_RDWR;

// The error of the last failed socket call on this thread.
inline int LastSocketError() { return errno; }

// A call that would block polls its socket together with the eventfd of its
// direction; Close and deadline changes write to that eventfd, so a blocked call
// sees them at once. `waiting` tells a deadline change whether anyone polls.
struct SocketWakeup {
  int fd[2] = {-1, -1};
  std::atomic<bool> waiting[2] = {false, false};
};

}  // namespace quillmoor::base
