#include "base/socket_core_posix.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace quillmoor::base {

SocketCore::SocketCore(int fd_in, int wake_read, int wake_write, bool is_stream)
    : fd(fd_in), stream(is_stream), wake_{wake_read, wake_write} {
  for (int d = 0; d < 2; ++d) {
    deadline[d].store(kNoDeadline.time_since_epoch().count());
    waiting_[d].store(false);
  }
}

SocketCore::~SocketCore() {
  Close();
  ReleaseDescriptors();  // no call can be running any more
}

Result<std::unique_ptr<SocketCore>> SocketCore::Make(int fd, bool is_stream) {
  int r = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  int w = r < 0 ? -1 : eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (r < 0 || w < 0) {
    Error e = OsError(errno, "eventfd");
    if (r >= 0) ::close(r);
    ::close(fd);
    return Fail(e);
  }
  return std::make_unique<SocketCore>(fd, r, w, is_stream);
}

void SocketCore::Release() {
  uint32_t prev = state.fetch_sub(1, std::memory_order_acq_rel);
  if (prev == (kClosedBit | 1)) ReleaseDescriptors();
}

void SocketCore::ReleaseDescriptors() {
  if (released_.exchange(true, std::memory_order_acq_rel)) return;
  ::close(fd);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void SocketCore::Close() {
  state.fetch_add(1, std::memory_order_acq_rel);  // keep the descriptor for this call
  uint32_t prev = state.fetch_or(kClosedBit, std::memory_order_acq_rel);
  if ((prev & kClosedBit) == 0) {
    if (stream) ::shutdown(fd, SHUT_RDWR);
    Signal(kReadDir);
    Signal(kWriteDir);
  }
  Release();
}

void SocketCore::Signal(Direction d) {
  uint64_t one = 1;
  ssize_t n = ::write(wake_[d], &one, sizeof one);
  (void)n;  // a full counter already wakes the waiter
}

void SocketCore::SetDeadline(Direction d, TimePoint t) {
  deadline[d].store(t.time_since_epoch().count());
  if (!waiting_[d].load()) return;
  SocketUse use(*this);
  if (use.ok()) Signal(d);
}

Status SocketCore::CheckDeadline(Direction d) const {
  TimePoint t = Deadline(d);
  if (t != kNoDeadline && Now() >= t) return Fail(ErrTimeout);
  return {};
}

namespace {

int PollTimeoutMs(TimePoint deadline, TimePoint now) {
  if (deadline == kNoDeadline) return -1;
  auto ms = std::chrono::ceil<milliseconds>(deadline - now).count();
  return static_cast<int>(std::clamp<int64_t>(ms, 0, INT_MAX));
}

void Drain(int efd) {
  uint64_t v;
  ssize_t n = ::read(efd, &v, sizeof v);
  (void)n;
}

}  // namespace

Result<bool> SocketCore::Wait(Direction d) {
  waiting_[d].store(true);  // before reading the deadline: see SetDeadline
  if (Closed()) {
    waiting_[d].store(false);
    return Fail(ErrClosed);
  }
  TimePoint t = Deadline(d);
  TimePoint now = t == kNoDeadline ? TimePoint() : Now();
  if (t != kNoDeadline && now >= t) {
    waiting_[d].store(false);
    return Fail(ErrTimeout);
  }
  pollfd p[2] = {{fd, static_cast<short>(d == kReadDir ? POLLIN : POLLOUT), 0},
                 {wake_[d], POLLIN, 0}};
  int n = ::poll(p, 2, PollTimeoutMs(t, now));
  int err = errno;
  waiting_[d].store(false);
  if (n < 0 && err != EINTR) return Fail(OsError(err, "poll"));
  if (n > 0 && (p[1].revents & POLLIN)) Drain(wake_[d]);
  if (Closed()) return Fail(ErrClosed);
  return n > 0 && p[0].revents != 0;
}

Error SocketCore::FailureOf(int err, const std::string& addr) const {
  if (Closed()) return ErrClosed;
  return OsError(err, addr);
}

Error OsError(int err, const std::string& addr) {
  std::string text;
  switch (err) {
    case ECONNREFUSED: text = "conexão recusada"; break;
    case ECONNRESET: text = "conexão reiniciada pelo outro lado"; break;
    case EPIPE: text = "conexão encerrada pelo outro lado"; break;
    case ECONNABORTED: text = "conexão abortada"; break;
    case ETIMEDOUT: text = "o outro lado não respondeu"; break;
    case ENETUNREACH: text = "rede inacessível"; break;
    case EHOSTUNREACH: text = "destino inacessível"; break;
    case ENETDOWN: text = "rede fora do ar"; break;
    case EADDRINUSE: text = "endereço já em uso"; break;
    case EADDRNOTAVAIL: text = "endereço indisponível"; break;
    case EACCES:
    case EPERM: text = "permissão negada"; break;
    case EMFILE:
    case ENFILE: text = "arquivos abertos demais"; break;
    case ENOBUFS:
    case ENOMEM: text = "memória insuficiente"; break;
    case EMSGSIZE: text = "mensagem grande demais"; break;
    default: text = "erro de rede " + std::to_string(err) + " (" + std::strerror(err) + ")";
  }
  return Error(text + " (" + addr + ")");
}

SockAddr ToSockAddr(const NetAddr& a) {
  SockAddr s;
  auto* in = reinterpret_cast<sockaddr_in*>(&s.storage);
  in->sin_family = AF_INET;
  in->sin_port = htons(a.port);
  in->sin_addr.s_addr = htonl(a.ip);
  s.len = sizeof(sockaddr_in);
  return s;
}

NetAddr ToNetAddr(const SockAddr& s) {
  if (s.family() != AF_INET) return {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(&s.storage);
  return NetAddr{ntohl(in->sin_addr.s_addr), ntohs(in->sin_port)};
}

std::string SockAddrText(const SockAddr& s) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (s.family() == AF_INET) return ToNetAddr(s).ToString();
  if (s.family() != AF_INET6) return "";
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&s.storage);
  ::inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf);
  return "[" + std::string(buf) + "]:" + std::to_string(ntohs(in6->sin6_port));
}

SockAddr LocalSockAddr(int fd) {
  SockAddr s;
  s.len = sizeof s.storage;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&s.storage), &s.len) != 0) return {};
  return s;
}

SockAddr PeerSockAddr(int fd) {
  SockAddr s;
  s.len = sizeof s.storage;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&s.storage), &s.len) != 0) return {};
  return s;
}

Result<std::vector<SockAddr>> Resolve(const HostPort& hp, int family, int socktype,
                                      bool passive) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = socktype;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  std::string port = std::to_string(hp.port);
  const char* host = hp.host.empty() ? (passive ? nullptr : "127.0.0.1") : hp.host.c_str();
  addrinfo* list = nullptr;
  if (::getaddrinfo(host, port.c_str(), &hints, &list) != 0 || list == nullptr) {
    return Fail("não foi possível resolver \"" + hp.host + "\"");
  }
  std::vector<SockAddr> out;
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SockAddr s;
    std::memcpy(&s.storage, ai->ai_addr, ai->ai_addrlen);
    s.len = static_cast<socklen_t>(ai->ai_addrlen);
    out.push_back(s);
  }
  ::freeaddrinfo(list);
  std::stable_partition(out.begin(), out.end(),
                        [](const SockAddr& s) { return s.family() == AF_INET; });
  return out;
}

}  // namespace quillmoor::base
