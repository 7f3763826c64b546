// SocketCore on Windows: Winsock start-up, select() in slices, WSA error texts.

#include <algorithm>

#include "base/socket_core.h"

namespace quillmoor::base {

// FIONBIO with a non-zero value switches the socket to non-blocking mode. On failure the socket is
// closed and the ioctlsocket error is returned.
Result<std::unique_ptr<SocketCore>> SocketCore::Make(SOCKET s, bool is_stream) {
  u_long on = 1;
  if (::ioctlsocket(s, FIONBIO, &on) != 0) {
    Error e = OsError(WSAGetLastError(), "ioctlsocket");
    ::closesocket(s);
    return Fail(e);
  }
  return std::make_unique<SocketCore>(s, is_stream);
}

// Only the socket is closed here, since there are no wake-up handles to close.
void SocketCore::CloseHandles() { ::closesocket(sock); }

// Nothing to wake: Wait returns at the end of each slice and rechecks.
void SocketCore::Signal(Direction) {}  // a waiting call sees the change within a slice

// Only stores the deadline; a waiting call reads it again when its current slice ends.
void SocketCore::SetDeadline(Direction d, TimePoint t) {
  deadline[d].store(t.time_since_epoch().count());
}

Result<bool> SocketCore::Wait(Direction d) {
  if (Closed()) return Fail(ErrClosed);
  TimePoint t = Deadline(d);
  TimePoint now = Now();
  // A deadline that has passed fails before any select.
  if (now >= t) return Fail(ErrTimeout);
  // Waits at most one slice: with 5 ms to the deadline it waits 5 ms, with 1 s it waits 20 ms,
  // returns false, and the caller loops, rechecking the closed flag and the deadline.
  auto wait = std::min<Duration>(t - now, kWaitSlice);
  // Rounded up to microseconds and split into seconds and microseconds: 20 ms gives {0, 20000}.
  auto us = std::chrono::ceil<std::chrono::microseconds>(wait).count();
  timeval tv{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(sock, &ready);
  FD_SET(sock, &failed);
  // Winsock ignores the first argument. The socket is in the read or write set for `d` and always
  // in the except set, which is where Winsock reports a failed connect.
  int n = ::select(0, d == kReadDir ? &ready : nullptr, d == kWriteDir ? &ready : nullptr,
                   &failed, &tv);
  if (n == SOCKET_ERROR) return Fail(FailureOf(WSAGetLastError(), "select"));
  if (Closed()) return Fail(ErrClosed);
  // True when either set reported the socket, so an error also ends the wait and the retried call
  // surfaces it.
  return n > 0;
}

Status StartSockets() {
  // A function-local static runs WSAStartup once, even with concurrent callers. Its result is
  // kept, so a failed start is returned on every call.
  static const int result = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (result != 0) return Fail(OsError(result, "WSAStartup"));
  return {};
}

// Only WSAEWOULDBLOCK is retried, after a wait; every other error ends the loop.
Retry RetryOf(int err) { return err == WSAEWOULDBLOCK ? Retry::kAfterWait : Retry::kNever; }

std::string SocketErrorText(int err) {
  switch (err) {
    case WSAECONNREFUSED: return "conexão recusada";
    case WSAECONNRESET: return "conexão reiniciada pelo outro lado";
    case WSAESHUTDOWN: return "conexão encerrada";
    case WSAECONNABORTED: return "conexão abortada";
    case WSAETIMEDOUT: return "o outro lado não respondeu";
    case WSAENETUNREACH: return "rede inacessível";
    case WSAEHOSTUNREACH: return "destino inacessível";
    case WSAENETDOWN: return "rede fora do ar";
    case WSAEADDRINUSE: return "endereço já em uso";
    case WSAEADDRNOTAVAIL: return "endereço indisponível";
    case WSAEACCES: return "permissão negada";
    case WSAEMFILE: return "soquetes abertos demais";
    case WSAENOBUFS: return "memória insuficiente";
    case WSAEMSGSIZE: return "mensagem grande demais";
    case WSANOTINITIALISED: return "rede do Windows não iniciada";
    default: return "erro de rede " + std::to_string(err);
  }
}

SOCKET OpenSocket(int family, int socktype) {
  // The protocol is named explicitly from the socket type: TCP for SOCK_STREAM, UDP otherwise.
  return ::socket(family, socktype, socktype == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP);
}

// Another process may not take over the port while we use it.
void ClaimAddress(const SocketCore& c, int) {
  (void)SetIntOption(c, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
}

// bind() answers WSAEACCES when another socket holds the port exclusively; that is
// "address in use" for the user.
int BindErrorCode(int err) { return err == WSAEACCES ? WSAEADDRINUSE : err; }

}  // namespace quillmoor::base
