#pragma once
// The Windows side of base/socket_core.h: Winsock headers, the socket type and
// the (empty) wake-up state. Include base/socket_core.h instead.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

namespace quillmoor::base {

using NativeSocket = SOCKET;
using SockLen = int;
inline constexpr NativeSocket kNoSocket = INVALID_SOCKET;
inline constexpr int kShutWrite = SD_SEND;
inline constexpr int kShutBoth = SD_BOTH;

// The error of the last failed socket call on this thread.
inline int LastSocketError() { return WSAGetLastError(); }

// A call that would block waits in select() slices of at most kWaitSlice and
// rechecks the closed flag and the deadline between slices, so a Close or a
// deadline change takes effect within one slice (a TCP Close at once, because the
// shutdown makes the socket ready). There is nothing to signal.
inline constexpr std::chrono::milliseconds kWaitSlice{20};
struct SocketWakeup {};

}  // namespace quillmoor::base
