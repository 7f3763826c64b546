#pragma once
// SocketCore: one non-blocking socket, its use count, its deadlines and the wait
// used when a call would block. Internal to the socket implementation (net*.cc,
// udp*.cc, udp_batch*.cc).
//
// Life of the socket: every call that touches `sock` holds a SocketUse. Close marks
// the core closed, shuts a TCP connection down and wakes waiting calls; the socket
// is closed by whichever of Close and the last use finishes last, so a call racing
// Close never uses a descriptor number the process may have reused.
//
// The platform part (socket_sys_posix.h / socket_sys_win.h) says how a waiting call
// is woken; the functions marked "platform" below are defined per system in
// socket_core_posix.cc / socket_core_win.cc (and the TCP and UDP ones in
// net_*.cc and udp_*.cc).

#ifdef _WIN32
#include "base/socket_sys_win.h"
#else
#include "base/socket_sys_posix.h"
#endif

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/net.h"

namespace quillmoor::base {

enum Direction { kReadDir = 0, kWriteDir = 1 };

struct SocketCore {
  // Takes ownership of `s`; use Make.
  SocketCore(NativeSocket s, bool stream);
  ~SocketCore();

  // Makes a core for a fresh socket, switched to non-blocking mode where the
  // system needs it; closes `s` on failure. `stream` marks a TCP connection (Close
  // shuts it down). Platform.
  static Result<std::unique_ptr<SocketCore>> Make(NativeSocket s, bool stream);

  bool Closed() const { return (state.load(std::memory_order_acquire) & kClosedBit) != 0; }
  void Close();
  // Sets the deadline of `d` and wakes a call waiting in `d` to see it. Platform.
  void SetDeadline(Direction d, TimePoint t);
  TimePoint Deadline(Direction d) const { return TimePoint(Duration(deadline[d].load())); }
  // ErrTimeout when the deadline of `d` has passed.
  Status CheckDeadline(Direction d) const;
  // Waits until the socket may be ready for `d` (true), the deadline passes
  // (ErrTimeout), the core is closed (ErrClosed) or the wait ends early (false: try
  // again). Call while holding a use. Platform.
  Result<bool> Wait(Direction d);
  // The step after a socket call failed with `err` in a retry loop: success means
  // call again (at once after an interruption, or after Wait when the call would
  // block); else the error to return (the Wait error, or FailureOf(err, addr)).
  Status AfterFailure(Direction d, int err, const std::string& addr);
  // The error for a failed call: ErrClosed after Close, else the OS error with `addr`.
  Error FailureOf(int err, const std::string& addr) const;

  // Use counting (see above). Acquire returns false when the core is closed; every
  // Acquire must be paired with a Release.
  bool Acquire() { return (state.fetch_add(1, std::memory_order_acq_rel) & kClosedBit) == 0; }
  void Release();

  static constexpr uint32_t kClosedBit = 1u << 31;

  const NativeSocket sock;
  const bool stream;
  std::string local_text;  // "ip:port", filled by the factories
  std::string remote_text;
  NetAddr local_addr;

 private:
  void Signal(Direction d);  // wakes a waiting call of `d`; platform
  void ReleaseSocket();
  void CloseHandles();  // closes `sock` and the wake-up handles; platform

  SocketWakeup wakeup_;
  std::atomic<uint32_t> state{0};
  std::atomic<bool> released_{false};
  std::atomic<Duration::rep> deadline[2];
};

// Holds a use of a core for one call.
class SocketUse {
 public:
  explicit SocketUse(SocketCore& c) : core_(c), ok_(c.Acquire()) {}
  ~SocketUse() { core_.Release(); }
  SocketUse(const SocketUse&) = delete;
  SocketUse& operator=(const SocketUse&) = delete;
  bool ok() const { return ok_; }
  // Whether an I/O call in direction `d` may start: ErrClosed when the core was
  // closed before this use, ErrTimeout when the deadline of `d` has passed.
  Status Ready(Direction d) const {
    if (!ok_) return Fail(ErrClosed);
    return core_.CheckDeadline(d);
  }

 private:
  SocketCore& core_;
  bool ok_;
};

// A resolved socket address.
struct SockAddr {
  sockaddr_storage storage{};
  SockLen len = 0;
  int family() const { return storage.ss_family; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};

SockAddr ToSockAddr(const NetAddr& a);
NetAddr ToNetAddr(const SockAddr& a);  // 0.0.0.0:0 for a non-IPv4 address
std::string SockAddrText(const SockAddr& a);
// The local or remote address of a socket (empty on failure).
SockAddr LocalSockAddr(NativeSocket s);
SockAddr PeerSockAddr(NativeSocket s);

// Resolves host and port; `family` is AF_INET or AF_UNSPEC (IPv4 results first).
// An empty host is the wildcard address when `passive`, else 127.0.0.1.
Result<std::vector<SockAddr>> Resolve(const HostPort& hp, int family, int socktype,
                                      bool passive);

// The text of an OS error number with the address: "conexão recusada (1.2.3.4:5)".
Error OsError(int err, const std::string& addr);

// A new non-blocking socket of `family` and `socktype` (SOCK_STREAM, SOCK_DGRAM) in
// a core; the error names `addr`.
Result<std::unique_ptr<SocketCore>> NewSocket(int family, int socktype, bool stream,
                                              const std::string& addr);
// setsockopt of an int value; the error says "setsockopt".
Status SetIntOption(const SocketCore& c, int level, int name, int value);
// Binds `c` to `a` and, for SOCK_STREAM, listens; the error names `addr`.
Status BindSocket(SocketCore& c, const SockAddr& a, int socktype, const std::string& addr);

// --- Platform calls ---

// Starts the system's socket library once per process (Winsock); its error.
Status StartSockets();
// What a retry loop does after a socket call failed with `err`.
enum class Retry { kNow, kAfterWait, kNever };
Retry RetryOf(int err);
// The user's text of an OS error number (without the address).
std::string SocketErrorText(int err);
// socket(2) for a fresh non-blocking, non-inherited socket; kNoSocket on failure.
NativeSocket OpenSocket(int family, int socktype);
// Address options set before bind: who else may use the port.
void ClaimAddress(const SocketCore& c, int socktype);
// The error number to report for a failed bind or listen.
int BindErrorCode(int err);

// The data calls below make one non-blocking attempt each: the bytes moved, or -1
// with the error in LastSocketError().

// TCP (net_*.cc): recv and send; whether a failed connect is still on its way; the
// next pending connection of a listener (kNoSocket with the error in
// LastSocketError()); whether an accept failed because the peer gave up first
// (accept again).
std::ptrdiff_t Recv(NativeSocket s, MutableByteSpan buf);
std::ptrdiff_t Send(NativeSocket s, ByteSpan buf);
bool ConnectPending(int err);
NativeSocket AcceptSocket(NativeSocket listener);
bool PeerGaveUp(int err);

// UDP (udp_*.cc): recvfrom fills `from` and returns more than buf.size() when the
// datagram did not fit (it is dropped); sendto; settings of a freshly bound socket.
std::ptrdiff_t RecvFrom(NativeSocket s, MutableByteSpan buf, SockAddr& from);
std::ptrdiff_t SendTo(NativeSocket s, ByteSpan buf, const SockAddr& to);
void PrepareBoundUdp(const SocketCore& c);

}  // namespace quillmoor::base
