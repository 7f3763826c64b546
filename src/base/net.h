#pragma once
// TCP and UDP sockets with deadlines.
//
// Every socket here is non-blocking underneath: a call first tries the system call
// and waits only when it would block. A waiting call is woken by readiness, by its
// deadline passing (ErrTimeout), by a change of its deadline, and by Close from
// another thread (ErrClosed). The descriptor is released only after the last call
// that uses it has returned, so a Close racing a blocked call never touches a
// descriptor number the process may have reused.
//
// Threads: on one object, one reader and one writer may run at the same time;
// Close, the deadline setters and the address getters may be called from any
// thread at any time. Destroying an object while another thread is inside one of
// its calls is not allowed (Close first, join, then destroy).
//
// Error texts are short Portuguese texts with the OS cause and the address, such as
// "conexão recusada (127.0.0.1:5)"; the identities ErrTimeout, ErrClosed and ErrEOF
// of base/error.h apply where their names say.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/stream.h"

namespace quillmoor::base {

// A received datagram did not fit in the caller's buffer; it was dropped.
extern const Error ErrDatagramTooLarge;

// An IPv4 address and port. `ip` is in host order (127.0.0.1 is 0x7f000001).
struct NetAddr {
  uint32_t ip = 0;
  uint16_t port = 0;

  // Parses the numeric form "1.2.3.4:5"; nullopt on anything else.
  static std::optional<NetAddr> Parse(std::string_view text);

  std::string ToString() const;    // "1.2.3.4:5"
  std::string IpString() const;    // "1.2.3.4"
  bool IsLoopback() const { return (ip >> 24) == 127; }
  bool IsUnspecified() const { return ip == 0; }

  friend bool operator==(const NetAddr&, const NetAddr&) = default;
};
using UdpAddr = NetAddr;

struct NetAddrHash {
  size_t operator()(const NetAddr& a) const {
    return std::hash<uint64_t>{}((uint64_t{a.ip} << 16) | a.port);
  }
};

// Splits "host:port" (also "[v6]:port"; an empty host means every interface).
// The port must be a decimal number 0-65535.
struct HostPort {
  std::string host;
  uint16_t port = 0;
};
Result<HostPort> SplitHostPort(std::string_view text);

// Resolves "host:port" to the first IPv4 address of the host. Blocks on name
// resolution. An empty host gives 0.0.0.0.
Result<NetAddr> ResolveUdpAddr(std::string_view host_port);

// Platform state of one socket; defined by net_posix.cc / net_win.cc.
struct SocketCore;

// A connected TCP stream. Write sends all of `p` or fails; Read returns ErrEOF when
// the peer shut its side down cleanly. Close shuts both directions down (the peer
// reads EOF) and wakes blocked calls. Made by DialTcp and TcpListener::Accept.
class TcpConn final : public Stream {
 public:
  // Takes a connected socket; used by the factories in this module only.
  explicit TcpConn(std::unique_ptr<SocketCore> core);
  ~TcpConn() override;
  TcpConn(const TcpConn&) = delete;
  TcpConn& operator=(const TcpConn&) = delete;

  Result<size_t> Read(MutableByteSpan p) override;
  Result<size_t> Write(ByteSpan p) override;
  void Close() override;
  void SetReadDeadline(TimePoint t) override;
  void SetWriteDeadline(TimePoint t) override;
  std::string RemoteAddr() const override;

  std::string LocalAddr() const;
  // Shuts down the sending direction only; the peer reads EOF, reading goes on.
  Status CloseWrite();
  // Send coalescing off (true) or on. New connections start with it off.
  Status SetNoDelay(bool on);
  // TCP keep-alive probes after `idle` without traffic (zero turns them off).
  Status SetKeepAlive(Duration idle);
  // The OS socket (an int fd or a SOCKET), valid until Close; -1 after Close.
  intptr_t NativeHandle() const;

 private:
  std::unique_ptr<SocketCore> core_;
};

// Connects to "host:port", trying the resolved addresses IPv4 first, until one
// answers or `deadline` passes (ErrTimeout). Blocks the calling thread. When `ctx`
// is given, its deadline also applies and its end stops the connect (its error);
// name resolution itself is not interrupted.
Result<std::unique_ptr<TcpConn>> DialTcp(std::string_view host_port,
                                         TimePoint deadline = kNoDeadline,
                                         Context* ctx = nullptr);

// A listening TCP socket.
class TcpListener {
 public:
  explicit TcpListener(std::unique_ptr<SocketCore> core);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on "127.0.0.1:0", ":21900" (every interface), "0.0.0.0:21900", ...
  static Result<std::unique_ptr<TcpListener>> Listen(std::string_view host_port);

  // Waits for the next connection; ErrTimeout when `deadline` passes, ErrClosed
  // after Close. One thread at a time may accept.
  Result<std::unique_ptr<TcpConn>> Accept(TimePoint deadline = kNoDeadline);
  void Close();
  // The bound address with the actual port.
  NetAddr Addr() const;

 private:
  std::unique_ptr<SocketCore> core_;
};

class UdpSendBatch;
class UdpRecvBatch;

// An IPv4 UDP socket.
class UdpSocket {
 public:
  explicit UdpSocket(std::unique_ptr<SocketCore> core);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Binds "0.0.0.0:0", "127.0.0.1:4000", ":0", ...
  static Result<std::unique_ptr<UdpSocket>> Bind(std::string_view host_port);

  // Receives one datagram into `buf` and returns its size; `from` (optional) gets
  // the sender. A datagram larger than `buf` is dropped with ErrDatagramTooLarge.
  Result<size_t> ReadFrom(MutableByteSpan buf, NetAddr* from);
  // Sends `buf` as one datagram to `to`.
  Status WriteTo(ByteSpan buf, const NetAddr& to);

  // Batched I/O (base/udp_batch.h). WriteBatch sends every datagram of `batch`
  // to `to`, in order; it stops at the first failure (the datagrams before it
  // were sent). ReadBatch fills `batch` with at least one datagram. Both honour
  // the deadlines and Close like the calls above. After the first ReadBatch,
  // read this socket with ReadBatch only.
  Status WriteBatch(const UdpSendBatch& batch, const NetAddr& to);
  Status ReadBatch(UdpRecvBatch& batch);

  void SetReadDeadline(TimePoint t);
  void SetWriteDeadline(TimePoint t);
  void Close();
  NetAddr LocalAddr() const;
  // Asks the OS for socket buffers of these sizes (bytes); the OS may give less.
  Status SetBufferSizes(int receive, int send);
  intptr_t NativeHandle() const;

 private:
  std::unique_ptr<SocketCore> core_;
  // State of the batched calls (udp_batch_*.cc): segmentation offload found
  // refused on this socket's path; receive mode (0 not chosen yet, 1 coalesced
  // trains, 2 single datagrams).
  std::atomic<bool> no_segment_offload_{false};
  std::atomic<uint8_t> receive_mode_{0};
};

}  // namespace quillmoor::base
