// The parts of SocketCore and of the address helpers that both systems share.

#include "base/socket_core.h"

#include <algorithm>
#include <cstring>

namespace quillmoor::base {

// Deadlines are kept as raw tick counts so atomics can hold them; each direction starts with none.
SocketCore::SocketCore(NativeSocket s, bool is_stream) : sock(s), stream(is_stream) {
  for (auto& d : deadline) d.store(kNoDeadline.time_since_epoch().count());
}

// The released_ flag makes the handles close once, even if Release has already closed them.
SocketCore::~SocketCore() {
  Close();
  ReleaseSocket();  // no call can be running any more
}

// state holds the number of running calls plus kClosedBit. Example: closed with one call left,
// prev is kClosedBit|1, the count drops to zero, and that last call closes the handles.
void SocketCore::Release() {
  uint32_t prev = state.fetch_sub(1, std::memory_order_acq_rel);
  if (prev == (kClosedBit | 1)) ReleaseSocket();
}

void SocketCore::ReleaseSocket() {
  if (released_.exchange(true, std::memory_order_acq_rel)) return;
  CloseHandles();
}

void SocketCore::Close() {
  // Close counts as a call itself, so the handles stay open through the shutdown and signals; when
  // no other call is running, its own Release closes them.
  state.fetch_add(1, std::memory_order_acq_rel);  // keep the socket for this call
  uint32_t prev = state.fetch_or(kClosedBit, std::memory_order_acq_rel);
  // Only the first Close shuts down and signals; later calls only add to the count and then
  // release it.
  if ((prev & kClosedBit) == 0) {
    if (stream) ::shutdown(sock, kShutBoth);
    Signal(kReadDir);
    Signal(kWriteDir);
  }
  Release();
}

Status SocketCore::CheckDeadline(Direction d) const {
  TimePoint t = Deadline(d);
  if (t != kNoDeadline && Now() >= t) return Fail(ErrTimeout);
  return {};
}

// A success return tells the caller to retry; for kAfterWait the retry comes only after Wait in
// direction d succeeds.
Status SocketCore::AfterFailure(Direction d, int err, const std::string& addr) {
  switch (RetryOf(err)) {
    case Retry::kNow:
      return {};
    case Retry::kAfterWait:
      if (auto w = Wait(d); !w) return Fail(w.error());
      return {};
    case Retry::kNever:
      break;
  }
  return Fail(FailureOf(err, addr));
}

Error SocketCore::FailureOf(int err, const std::string& addr) const {
  // After Close, any failure is reported as ErrClosed instead of the error the shutdown caused.
  if (Closed()) return ErrClosed;
  return OsError(err, addr);
}

Error OsError(int err, const std::string& addr) {
  return Error(SocketErrorText(err) + " (" + addr + ")");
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
  // Any family other than IPv4 gives a default NetAddr.
  if (s.family() != AF_INET) return {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(&s.storage);
  return NetAddr{ntohl(in->sin_addr.s_addr), ntohs(in->sin_port)};
}

std::string SockAddrText(const SockAddr& s) {
  if (s.family() == AF_INET) return ToNetAddr(s).ToString();
  if (s.family() != AF_INET6) return "";
  char buf[INET6_ADDRSTRLEN] = {};
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&s.storage);
  ::inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf);
  // Example: [::1]:8080.
  return "[" + std::string(buf) + "]:" + std::to_string(ntohs(in6->sin6_port));
}

SockAddr LocalSockAddr(NativeSocket sock) {
  SockAddr s;
  // getsockname reads the buffer size from len and stores the real length back; on failure a
  // default SockAddr is returned.
  s.len = sizeof s.storage;
  if (::getsockname(sock, s.get(), &s.len) != 0) return {};
  return s;
}

SockAddr PeerSockAddr(NativeSocket sock) {
  SockAddr s;
  s.len = sizeof s.storage;
  if (::getpeername(sock, s.get(), &s.len) != 0) return {};
  return s;
}

Result<std::vector<SockAddr>> Resolve(const HostPort& hp, int family, int socktype,
                                      bool passive) {
  if (auto st = StartSockets(); !st) return Fail(st.error());
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = socktype;
  // AI_NUMERICSERV takes the port as a number, with no service-name lookup.
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  std::string port = std::to_string(hp.port);
  // An empty host means every local address when passive, and the IPv4 loopback otherwise.
  const char* host = hp.host.empty() ? (passive ? nullptr : "127.0.0.1") : hp.host.c_str();
  addrinfo* list = nullptr;
  if (::getaddrinfo(host, port.c_str(), &hints, &list) != 0 || list == nullptr) {
    return Fail("não foi possível resolver \"" + hp.host + "\"");
  }
  std::vector<SockAddr> out;
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    // Entries larger than the storage are skipped instead of being copied.
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SockAddr s;
    std::memcpy(&s.storage, ai->ai_addr, ai->ai_addrlen);
    s.len = static_cast<SockLen>(ai->ai_addrlen);
    out.push_back(s);
  }
  ::freeaddrinfo(list);
  // IPv4 addresses come first, and the resolver's order is kept within each family.
  std::stable_partition(out.begin(), out.end(),
                        [](const SockAddr& s) { return s.family() == AF_INET; });
  return out;
}

Result<std::unique_ptr<SocketCore>> NewSocket(int family, int socktype, bool stream,
                                              const std::string& addr) {
  NativeSocket s = OpenSocket(family, socktype);
  if (s == kNoSocket) return Fail(OsError(LastSocketError(), addr));
  return SocketCore::Make(s, stream);
}

Status SetIntOption(const SocketCore& c, int level, int name, int value) {
  // The char pointer cast fits the Windows declaration of setsockopt.
  if (::setsockopt(c.sock, level, name, reinterpret_cast<const char*>(&value),
                   sizeof value) != 0) {
    return Fail(OsError(LastSocketError(), "setsockopt"));
  }
  return {};
}

Status BindSocket(SocketCore& c, const SockAddr& a, int socktype, const std::string& addr) {
  ClaimAddress(c, socktype);
  // Stream sockets also start listening, with a SOMAXCONN backlog.
  if (::bind(c.sock, a.get(), a.len) != 0 ||
      (socktype == SOCK_STREAM && ::listen(c.sock, SOMAXCONN) != 0)) {
    return Fail(OsError(BindErrorCode(LastSocketError()), addr));
  }
  return {};
}

}  // namespace quillmoor::base
