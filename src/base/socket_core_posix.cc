// SocketCore on POSIX: eventfd wake-ups, poll, errno texts.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/socket_core.h"

namespace quillmoor::base {

// Opens two eventfds, one per direction, each non-blocking and close-on-exec; the second is opened
// only if the first succeeded. On failure it closes whatever was opened, `fd` included, and
// returns the eventfd error. The two are stored in wakeup_.fd, indexed by Direction.
Result<std::unique_ptr<SocketCore>> SocketCore::Make(int fd, bool is_stream) {
  int r = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  int w = r < 0 ? -1 : eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (r < 0 || w < 0) {
    Error e = OsError(errno, "eventfd");
    if (r >= 0) ::close(r);
    ::close(fd);
    return Fail(e);
  }
  auto core = std::make_unique<SocketCore>(fd, is_stream);
  core->wakeup_.fd[kReadDir] = r;
  core->wakeup_.fd[kWriteDir] = w;
  return core;
}

// There are three descriptors to close on POSIX: the socket and the two direction eventfds.
void SocketCore::CloseHandles() {
  ::close(sock);
  ::close(wakeup_.fd[kReadDir]);
  ::close(wakeup_.fd[kWriteDir]);
}

// Adding 1 to the eventfd counter makes it readable, so a poll on it in Wait returns.
void SocketCore::Signal(Direction d) {
  uint64_t one = 1;
  ssize_t n = ::write(wakeup_.fd[d], &one, sizeof one);
  (void)n;  // a full counter already wakes the waiter
}

// Stores the deadline before reading `waiting`, while Wait sets `waiting` before reading the
// deadline. Either Wait sees the new deadline, or this sees the waiter and signals it.
void SocketCore::SetDeadline(Direction d, TimePoint t) {
  deadline[d].store(t.time_since_epoch().count());
  if (!wakeup_.waiting[d].load()) return;
  // Signals under a use so the eventfd cannot be closed meanwhile. A closed core is skipped
  // because Close already wakes waiters.
  SocketUse use(*this);
  if (use.ok()) Signal(d);
}

namespace {

// -1 makes poll wait with no limit. Rounding up keeps poll from returning just before the deadline
// (1.2 ms left gives 2). The clamp turns a passed deadline into 0 and keeps a far one inside int.
int PollTimeoutMs(TimePoint deadline, TimePoint now) {
  if (deadline == kNoDeadline) return -1;
  auto ms = std::chrono::ceil<milliseconds>(deadline - now).count();
  return static_cast<int>(std::clamp<int64_t>(ms, 0, INT_MAX));
}

// Reading an eventfd returns its counter and resets it to zero, so an old signal does not wake the
// next wait. A failed read on an empty counter is ignored.
void Drain(int efd) {
  uint64_t v;
  ssize_t n = ::read(efd, &v, sizeof v);
  (void)n;
}

}  // namespace

Result<bool> SocketCore::Wait(Direction d) {
  std::atomic<bool>& waiting = wakeup_.waiting[d];
  waiting.store(true);  // before reading the deadline: see SetDeadline
  if (Closed()) {
    waiting.store(false);
    return Fail(ErrClosed);
  }
  TimePoint t = Deadline(d);
  // The clock is read only when there is a deadline to compare with.
  TimePoint now = t == kNoDeadline ? TimePoint() : Now();
  if (t != kNoDeadline && now >= t) {
    waiting.store(false);
    return Fail(ErrTimeout);
  }
  const int wake = wakeup_.fd[d];
  pollfd p[2] = {{sock, static_cast<short>(d == kReadDir ? POLLIN : POLLOUT), 0},
                 {wake, POLLIN, 0}};
  // Returns when the socket is ready, the direction's eventfd is signalled, or the timeout runs
  // out (n == 0).
  int n = ::poll(p, 2, PollTimeoutMs(t, now));
  int err = errno;
  waiting.store(false);
  // EINTR is not an error here: it falls through and returns false, so the caller tries again.
  if (n < 0 && err != EINTR) return Fail(OsError(err, "poll"));
  // The eventfd is drained only when it fired.
  if (n > 0 && (p[1].revents & POLLIN)) Drain(wake);
  if (Closed()) return Fail(ErrClosed);
  // True only when poll reported some event on the socket itself, hangup or error included. A
  // timeout gives false, and the next Wait then returns ErrTimeout from the deadline check.
  return n > 0 && p[0].revents != 0;
}

Status StartSockets() { return {}; }

// An interrupted call is repeated at once; a call that would block is repeated after Wait; any
// other error ends the loop.
Retry RetryOf(int err) {
  if (err == EINTR) return Retry::kNow;
  if (err == EAGAIN || err == EWOULDBLOCK) return Retry::kAfterWait;
  return Retry::kNever;
}

std::string SocketErrorText(int err) {
  switch (err) {
    case ECONNREFUSED: return "conexão recusada";
    case ECONNRESET: return "conexão reiniciada pelo outro lado";
    case EPIPE: return "conexão encerrada pelo outro lado";
    case ECONNABORTED: return "conexão abortada";
    case ETIMEDOUT: return "o outro lado não respondeu";
    case ENETUNREACH: return "rede inacessível";
    case EHOSTUNREACH: return "destino inacessível";
    case ENETDOWN: return "rede fora do ar";
    case EADDRINUSE: return "endereço já em uso";
    case EADDRNOTAVAIL: return "endereço indisponível";
    case EACCES:
    case EPERM: return "permissão negada";
    case EMFILE:
    case ENFILE: return "arquivos abertos demais";
    case ENOBUFS:
    case ENOMEM: return "memória insuficiente";
    case EMSGSIZE: return "mensagem grande demais";
    // Errors without a text of their own show their number together with the strerror text.
    default: return "erro de rede " + std::to_string(err) + " (" + std::strerror(err) + ")";
  }
}

// The flags go in the type argument, so the socket is non-blocking and close-on-exec from the
// moment it exists.
int OpenSocket(int family, int socktype) {
  return ::socket(family, socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// A listener may take over its port from connections of an earlier run that wait
// out TIME_WAIT; a UDP socket keeps the default.
void ClaimAddress(const SocketCore& c, int socktype) {
  // A failure to set the option is ignored and bind goes ahead.
  if (socktype == SOCK_STREAM) (void)SetIntOption(c, SOL_SOCKET, SO_REUSEADDR, 1);
}

// On POSIX the bind or listen error is reported as it is.
int BindErrorCode(int err) { return err; }

}  // namespace quillmoor::base
