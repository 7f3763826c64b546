#pragma once
// SocketCore on POSIX: one non-blocking socket, its use count and its wake-ups.
// Internal to the socket implementation (net_posix.cc, udp_posix.cc).
//
// Life of the descriptor: every call that touches `fd` holds a Use. Close marks the
// core closed, wakes both directions and shuts a TCP connection down; the
// descriptor itself is closed by whichever of Close and the last Use finishes last.
//
// Waiting: a call that would block polls its socket together with the eventfd of
// its direction. Close and deadline changes write to that eventfd, so a blocked call
// sees them at once. The fast path (the call succeeds at once) costs no syscall
// beyond the socket call itself.

#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/net.h"

namespace quillmoor::base {

enum Direction { kReadDir = 0, kWriteDir = 1 };

struct SocketCore {
  // Takes ownership of `fd`. `stream` marks a TCP connection (Close shuts it down).
  SocketCore(int fd, int wake_read, int wake_write, bool stream);
  ~SocketCore();

  // Makes a core for a fresh non-blocking socket; closes `fd` on failure.
  static Result<std::unique_ptr<SocketCore>> Make(int fd, bool stream);

  bool Closed() const { return (state.load(std::memory_order_acquire) & kClosedBit) != 0; }
  void Close();
  void SetDeadline(Direction d, TimePoint t);
  TimePoint Deadline(Direction d) const {
    return TimePoint(Duration(deadline[d].load()));
  }
  // ErrTimeout when the deadline of `d` has passed.
  Status CheckDeadline(Direction d) const;
  // Waits until the socket may be ready for `d`, the deadline passes (ErrTimeout),
  // the core is closed (ErrClosed) or the deadline changes (returns: try again).
  // True when the socket itself reported readiness. Call while holding a Use.
  Result<bool> Wait(Direction d);
  // The error for a failed call: ErrClosed after Close, else the OS error with `addr`.
  Error FailureOf(int err, const std::string& addr) const;

  // Use counting (see above). Acquire returns false when the core is closed; every
  // Acquire must be paired with a Release.
  bool Acquire() { return (state.fetch_add(1, std::memory_order_acq_rel) & kClosedBit) == 0; }
  void Release();

  static constexpr uint32_t kClosedBit = 1u << 31;

  const int fd;
  const bool stream;
  std::string local_text;   // "ip:port", filled by the factories
  std::string remote_text;
  NetAddr local_addr;

 private:
  void Signal(Direction d);
  void ReleaseDescriptors();

  int wake_[2];
  std::atomic<uint32_t> state{0};
  std::atomic<bool> released_{false};
  std::atomic<Duration::rep> deadline[2];
  std::atomic<bool> waiting_[2];
};

// Holds a use of a core for one call.
class SocketUse {
 public:
  explicit SocketUse(SocketCore& c) : core_(c), ok_(c.Acquire()) {}
  ~SocketUse() { core_.Release(); }
  SocketUse(const SocketUse&) = delete;
  SocketUse& operator=(const SocketUse&) = delete;
  bool ok() const { return ok_; }

 private:
  SocketCore& core_;
  bool ok_;
};

// A resolved socket address.
struct SockAddr {
  sockaddr_storage storage{};
  socklen_t len = 0;
  int family() const { return storage.ss_family; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

SockAddr ToSockAddr(const NetAddr& a);
NetAddr ToNetAddr(const SockAddr& a);  // 0.0.0.0:0 for a non-IPv4 address
std::string SockAddrText(const SockAddr& a);
// The local or remote address of a socket ("" on failure).
SockAddr LocalSockAddr(int fd);
SockAddr PeerSockAddr(int fd);

// Resolves host and port; `family` is AF_INET or AF_UNSPEC (IPv4 results first).
// An empty host is the wildcard address when `passive`, else 127.0.0.1.
Result<std::vector<SockAddr>> Resolve(const HostPort& hp, int family, int socktype,
                                      bool passive);

// The text of an OS error number with the address: "conexão recusada (1.2.3.4:5)".
Error OsError(int err, const std::string& addr);

}  // namespace quillmoor::base
