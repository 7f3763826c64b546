#pragma once
// SocketCore on Windows: one non-blocking Winsock socket, its use count and the
// wait used when a call would block. Internal to net_win.cc and udp_win.cc.
//
// Life of the socket: every call that touches `sock` holds a Use. Close marks the
// core closed and shuts a TCP connection down; closesocket runs when the last Use
// (or Close itself) finishes, so a racing call never uses a recycled handle.
//
// Waiting: select() on the socket in slices of at most kWaitSlice, rechecking the
// closed flag and the deadline between slices. A Close or deadline change made
// while a call waits therefore takes effect within one slice (a TCP Close at once,
// because the shutdown makes the socket ready).

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/net.h"

namespace quillmoor::base {

enum Direction { kReadDir = 0, kWriteDir = 1 };

inline constexpr milliseconds kWaitSlice{20};

// Starts Winsock once per process; the error when it cannot start.
Status StartWinsock();

struct SocketCore {
  SocketCore(SOCKET s, bool stream);
  ~SocketCore();

  // Makes a core for `s`, switching it to non-blocking mode; closes `s` on failure.
  static Result<std::unique_ptr<SocketCore>> Make(SOCKET s, bool stream);

  bool Closed() const { return (state.load(std::memory_order_acquire) & kClosedBit) != 0; }
  void Close();
  void SetDeadline(Direction d, TimePoint t) { deadline[d].store(t.time_since_epoch().count()); }
  TimePoint Deadline(Direction d) const { return TimePoint(Duration(deadline[d].load())); }
  Status CheckDeadline(Direction d) const;
  // Waits until the socket may be ready for `d` (true), a slice passes (false: try
  // again), the deadline passes (ErrTimeout) or the core is closed (ErrClosed).
  // Call while holding a Use.
  Result<bool> Wait(Direction d);
  Error FailureOf(int err, const std::string& addr) const;

  bool Acquire() { return (state.fetch_add(1, std::memory_order_acq_rel) & kClosedBit) == 0; }
  void Release();

  static constexpr uint32_t kClosedBit = 1u << 31;

  const SOCKET sock;
  const bool stream;
  std::string local_text;
  std::string remote_text;
  NetAddr local_addr;

 private:
  void ReleaseSocket();

  std::atomic<uint32_t> state{0};
  std::atomic<bool> released_{false};
  std::atomic<Duration::rep> deadline[2];
};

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

struct SockAddr {
  sockaddr_storage storage{};
  int len = 0;
  int family() const { return storage.ss_family; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

SockAddr ToSockAddr(const NetAddr& a);
NetAddr ToNetAddr(const SockAddr& a);
std::string SockAddrText(const SockAddr& a);
SockAddr LocalSockAddr(SOCKET s);
SockAddr PeerSockAddr(SOCKET s);
Result<std::vector<SockAddr>> Resolve(const HostPort& hp, int family, int socktype,
                                      bool passive);
Error OsError(int err, const std::string& addr);
// bind() answers WSAEACCES when another socket holds the port exclusively; that is
// "address in use" for the user.
inline int BindErrorCode(int err) { return err == WSAEACCES ? WSAEADDRINUSE : err; }

}  // namespace quillmoor::base
