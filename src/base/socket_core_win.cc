#include "base/socket_core_win.h"

#include <algorithm>
#include <cstring>

namespace quillmoor::base {

Status StartWinsock() {
  static const int result = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (result != 0) return Fail(OsError(result, "WSAStartup"));
  return {};
}

SocketCore::SocketCore(SOCKET s, bool is_stream) : sock(s), stream(is_stream) {
  for (auto& d : deadline) d.store(kNoDeadline.time_since_epoch().count());
}

SocketCore::~SocketCore() {
  Close();
  ReleaseSocket();
}

Result<std::unique_ptr<SocketCore>> SocketCore::Make(SOCKET s, bool is_stream) {
  u_long on = 1;
  if (::ioctlsocket(s, FIONBIO, &on) != 0) {
    Error e = OsError(WSAGetLastError(), "ioctlsocket");
    ::closesocket(s);
    return Fail(e);
  }
  return std::make_unique<SocketCore>(s, is_stream);
}

void SocketCore::Release() {
  uint32_t prev = state.fetch_sub(1, std::memory_order_acq_rel);
  if (prev == (kClosedBit | 1)) ReleaseSocket();
}

void SocketCore::ReleaseSocket() {
  if (released_.exchange(true, std::memory_order_acq_rel)) return;
  ::closesocket(sock);
}

void SocketCore::Close() {
  state.fetch_add(1, std::memory_order_acq_rel);
  uint32_t prev = state.fetch_or(kClosedBit, std::memory_order_acq_rel);
  if ((prev & kClosedBit) == 0 && stream) ::shutdown(sock, SD_BOTH);
  Release();
}

Status SocketCore::CheckDeadline(Direction d) const {
  TimePoint t = Deadline(d);
  if (t != kNoDeadline && Now() >= t) return Fail(ErrTimeout);
  return {};
}

Result<bool> SocketCore::Wait(Direction d) {
  if (Closed()) return Fail(ErrClosed);
  TimePoint t = Deadline(d);
  TimePoint now = Now();
  if (now >= t) return Fail(ErrTimeout);
  auto wait = std::min<Duration>(t - now, kWaitSlice);
  auto us = std::chrono::ceil<std::chrono::microseconds>(wait).count();
  timeval tv{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(sock, &ready);
  FD_SET(sock, &failed);
  int n = ::select(0, d == kReadDir ? &ready : nullptr, d == kWriteDir ? &ready : nullptr,
                   &failed, &tv);
  if (n == SOCKET_ERROR) return Fail(FailureOf(WSAGetLastError(), "select"));
  if (Closed()) return Fail(ErrClosed);
  return n > 0;
}

Error SocketCore::FailureOf(int err, const std::string& addr) const {
  if (Closed()) return ErrClosed;
  return OsError(err, addr);
}

Error OsError(int err, const std::string& addr) {
  std::string text;
  switch (err) {
    case WSAECONNREFUSED: text = "conexão recusada"; break;
    case WSAECONNRESET: text = "conexão reiniciada pelo outro lado"; break;
    case WSAESHUTDOWN: text = "conexão encerrada"; break;
    case WSAECONNABORTED: text = "conexão abortada"; break;
    case WSAETIMEDOUT: text = "o outro lado não respondeu"; break;
    case WSAENETUNREACH: text = "rede inacessível"; break;
    case WSAEHOSTUNREACH: text = "destino inacessível"; break;
    case WSAENETDOWN: text = "rede fora do ar"; break;
    case WSAEADDRINUSE: text = "endereço já em uso"; break;
    case WSAEADDRNOTAVAIL: text = "endereço indisponível"; break;
    case WSAEACCES: text = "permissão negada"; break;
    case WSAEMFILE: text = "soquetes abertos demais"; break;
    case WSAENOBUFS: text = "memória insuficiente"; break;
    case WSAEMSGSIZE: text = "mensagem grande demais"; break;
    case WSANOTINITIALISED: text = "rede do Windows não iniciada"; break;
    default: text = "erro de rede " + std::to_string(err);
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
  if (s.family() == AF_INET) return ToNetAddr(s).ToString();
  if (s.family() != AF_INET6) return "";
  char buf[INET6_ADDRSTRLEN] = {};
  auto* in6 = reinterpret_cast<const sockaddr_in6*>(&s.storage);
  ::inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf);
  return "[" + std::string(buf) + "]:" + std::to_string(ntohs(in6->sin6_port));
}

SockAddr LocalSockAddr(SOCKET sock) {
  SockAddr s;
  s.len = sizeof s.storage;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&s.storage), &s.len) != 0) return {};
  return s;
}

SockAddr PeerSockAddr(SOCKET sock) {
  SockAddr s;
  s.len = sizeof s.storage;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&s.storage), &s.len) != 0) return {};
  return s;
}

Result<std::vector<SockAddr>> Resolve(const HostPort& hp, int family, int socktype,
                                      bool passive) {
  if (auto st = StartWinsock(); !st) return Fail(st.error());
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
    s.len = static_cast<int>(ai->ai_addrlen);
    out.push_back(s);
  }
  ::freeaddrinfo(list);
  std::stable_partition(out.begin(), out.end(),
                        [](const SockAddr& s) { return s.family() == AF_INET; });
  return out;
}

}  // namespace quillmoor::base
