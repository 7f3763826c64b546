#pragma once
// Conn: a reliable byte stream over one UDP socket and one remote address,
// carried by a KCP engine (stream mode, no congestion window, 10 ms flushes).
//
// A Conn runs two tasks of its own: the read task takes datagrams from the socket
// into the engine, a batch at a time with one acknowledgement flush per batch,
// and follows a peer whose address changes; the update task drives the engine's
// timers every 5 ms and ends the connection on a dead link or when nothing valid
// has arrived for IdleTimeout. While this side sends nothing for a third of
// IdleTimeout, it tells its window (a data-less segment every engine accepts), so
// a peer waiting in silence for this side's next message (a person answering a
// question, say) does not time out. What one engine call outputs goes to the socket as
// one batch (base/udp_batch.h), in order.
//
// The first reason to end wins and is what Read and Write return from then on:
// local Close (ErrConnClosed), the peer's close datagram (ErrPeerClosed), dead
// link (ErrDeadLink), idle time-out (ErrIdleTimeout) or a socket error. Data
// received before the end stays readable.
//
// Threads: one reader and one writer at a time; Close, the deadline setters and
// RemoteAddr from any thread. Filter and IsClose run on the read task without
// any lock of the Conn held; they may call Close and SendDatagram but must not
// destroy the Conn. Destroying a Conn closes it (without the close datagram) and
// joins its tasks.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/bytes.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/net.h"
#include "base/stream.h"
#include "base/udp_batch.h"
#include "kcp/kcp.h"

namespace quillmoor::kcp {

extern const base::Error ErrDeadLink;     // "kcp: enlace perdido"
extern const base::Error ErrIdleTimeout;  // "kcp: tempo de inatividade esgotado"
extern const base::Error ErrPeerClosed;   // "conexão encerrada pelo outro lado"
extern const base::Error ErrSendFailed;   // "kcp: falha ao enviar"
extern const base::Error ErrConnClosed;   // "kcp: conexão fechada"
// A read or write deadline passed: "i/o timeout: tempo esgotado", with the
// identity of base::ErrTimeout (callers test it with Is(base::ErrTimeout)); the
// connection stays open.
base::Error DeadlineExceeded();

inline constexpr int kDefaultMTU = 1200;
inline constexpr int kDefaultWnd = 512;
inline constexpr base::Duration kDefaultIdleTimeout = std::chrono::seconds(30);
inline constexpr base::Duration kUpdateTick = std::chrono::milliseconds(5);
// Largest datagram the read task takes; longer ones are dropped.
inline constexpr size_t kReadBufferSize = 2048;
// Receive operations per wake of the read task (each one datagram, or one train
// of datagrams the OS coalesced).
inline constexpr size_t kReadBatchReads = 4;
// Datagrams the engine's output collects before they go to the socket at once.
inline constexpr size_t kSendBatchDatagrams = 64;
// Write hands the engine at most this many segments' worth at a time.
inline constexpr int kWriteChunkSegments = 64;

// Zero fields take their defaults.
struct Options {
  int MTU = 0;      // largest datagram; default 1,200 (payload 1,176 per segment)
  int SndWnd = 0;   // send window; Write also waits while 2 x SndWnd segments wait
  int RcvWnd = 0;   // receive window
  base::Duration IdleTimeout{};  // default 30 s
  // Sees every received datagram first (after IsClose); true consumes it.
  std::function<bool(base::ByteSpan datagram, const base::NetAddr& from)> Filter;
  // Sent three times by Close; empty sends nothing.
  base::Bytes CloseMsg;
  // True when the datagram is the peer's close datagram.
  std::function<bool(base::ByteSpan datagram)> IsClose;
};

class Conn final : public base::Stream {
 public:
  ~Conn() override;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Blocks until data is ready, the connection ends (its reason, once everything
  // received has been read) or the read deadline passes (DeadlineExceeded).
  base::Result<size_t> Read(base::MutableByteSpan p) override;
  // Hands all of p to the engine, waiting while too much is unacknowledged.
  // Returning does not mean the peer has the data.
  base::Result<size_t> Write(base::ByteSpan p) override;
  // Flushes, sends CloseMsg three times and ends the connection. Idempotent.
  void Close() override;
  void SetReadDeadline(base::TimePoint t) override;
  void SetWriteDeadline(base::TimePoint t) override;
  // The peer's current address ("1.2.3.4:5").
  std::string RemoteAddr() const override;
  base::NetAddr RemoteNetAddr() const;
  base::NetAddr LocalAddr() const;

  // Sends one raw datagram on the connection's socket (for a Filter that answers
  // datagrams it consumes). Thread-safe.
  base::Status SendDatagram(base::ByteSpan datagram, const base::NetAddr& to);

 private:
  friend base::Result<std::unique_ptr<Conn>> NewConn(std::unique_ptr<base::UdpSocket>,
                                                     base::NetAddr, uint32_t, Options);
  Conn(std::unique_ptr<base::UdpSocket> pc, base::NetAddr raddr, uint32_t conv, Options opts);
  void Start();

  void readLoop();
  void updateLoop();
  // Picks the datagrams of `batch` for the engine (IsClose, Filter, size) into
  // picked_; true when one of them was the peer's close datagram, which ends
  // the pick.
  bool Pick(const base::UdpRecvBatch& batch);
  // Under mu_: the picked datagrams into the engine, then one flush for all.
  void DeliverPicked(const base::UdpRecvBatch& batch);
  bool Deliver(base::ByteSpan datagram, const base::NetAddr& from);
  // Under mu_: sends what the engine's output collected.
  void SendOut();
  // Ends the connection with `err` unless it has ended already.
  void closeWith(const base::Error& err);
  void Output(base::ByteSpan datagram);
  size_t TakePending(base::MutableByteSpan p);
  // Under mu_: moves ready data into p while whole segments fit; bytes moved.
  size_t RecvReady(base::MutableByteSpan p);
  size_t RecvLarge(base::MutableByteSpan p, int size);
  // Under mu_, after Read took data: a window update to the peer when due.
  void TellWindow();
  // Under mu_: the receive window not taken by unread segments.
  uint32_t FreeWindow() const;
  // Under mu_: data waits in the send queue and the peer's window has room.
  bool WindowHasRoom() const;
  // Under mu_: a full flush would retransmit a segment early (see conn.cc).
  bool EarlyResendDue() const;
  // Waits on cond_ until woken or `deadline`; false when the deadline had passed.
  bool WaitUntil(std::unique_lock<std::mutex>& lock, base::TimePoint deadline);

  const std::unique_ptr<base::UdpSocket> pc_;
  std::atomic<uint64_t> raddr_;  // NetAddr packed as ip << 16 | port
  const Options opts_;
  std::mutex write_mu_;  // one writer on pc_ at a time (engine output, close datagrams)

  mutable std::mutex mu_;         // guards everything below and every engine call
  std::condition_variable cond_;  // wakes readers and writers
  std::condition_variable done_;  // wakes the update task on close
  std::unique_ptr<KCP> kcp_;
  bool closed_ = false;
  std::optional<base::Error> close_err_;
  base::TimePoint last_recv_;
  base::TimePoint last_sent_;  // engine output last went to the socket
  base::TimePoint rdl_ = base::kNoDeadline;
  base::TimePoint wdl_ = base::kNoDeadline;
  base::UdpSendBatch out_;     // engine output not yet sent
  uint32_t advertised_ = 0;    // free window the peer heard of last (about)
  base::Bytes pkt_;            // a segment larger than the reader's buffer
  size_t pending_begin_ = 0;   // pkt_[pending_begin_, pending_end_) is unread
  size_t pending_end_ = 0;

  std::vector<uint32_t> picked_;  // read task only: datagrams of a batch for the engine
  std::jthread reader_;
  std::jthread updater_;
};

// Makes a running Conn on `pc` (which it owns from now on) towards `raddr`.
// Fails only for an MTU the engine cannot use (24 or less, or above 1,496).
base::Result<std::unique_ptr<Conn>> NewConn(std::unique_ptr<base::UdpSocket> pc,
                                            base::NetAddr raddr, uint32_t conv, Options opts);

}  // namespace quillmoor::kcp
