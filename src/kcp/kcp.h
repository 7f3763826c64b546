#pragma once
// KCP: the reliable, ordered datagram protocol engine (wire format and
// retransmission rules of the published KCP protocol).
//
// The engine does no I/O and has no clock of its own: the owner feeds received
// datagrams to Input, hands data to Send, takes data out with Recv, calls Update
// every few milliseconds, and transmits every datagram the engine gives to the
// output callback. Time comes from the clock function (by default CurrentMs, the
// milliseconds since the module was loaded).
//
// Threads: none inside. The owner serializes every call (one lock around the
// engine); the output and clock callbacks run inside those calls, under that lock,
// and must not call back into the engine.
//
// Numeric results are the protocol's; the named constants below give them names.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "kcp/ring_buffer.h"
#include "kcp/segment.h"
#include "kcp/segment_heap.h"

namespace quillmoor::kcp {

inline constexpr int kOk = 0;
// Send
inline constexpr int kSendEmpty = -1;          // no bytes
inline constexpr int kSendTooManyFragments = -2;  // the message needs more than 255 segments
// Recv / PeekSize
inline constexpr int kRecvNothing = -1;      // no complete message is ready
inline constexpr int kRecvShortBuffer = -2;  // the buffer is smaller than the next message
// Input
inline constexpr int kInputShortOrForeign = -1;  // under 24 bytes, or another conversation
inline constexpr int kInputBadLength = -2;       // a len field beyond the datagram's end
inline constexpr int kInputBadCommand = -3;      // cmd outside 81..84
// SetMtu
inline constexpr int kMtuOutOfRange = -1;  // mtu of 24 or less, or above kMaxMtu

// `state` of a link declared dead: a segment was transmitted dead_link times.
inline constexpr uint32_t kStateDeadLink = 0xFFFFFFFF;

// Largest mtu whose payload still fits a pool buffer.
inline constexpr uint32_t kMaxMtu = kPoolBufferSize + kOverhead;

inline constexpr uint32_t kMaxFragments = 255;

// Bits of `probe`.
inline constexpr uint32_t kAskSend = 1;  // send a window probe (83)
inline constexpr uint32_t kAskTell = 2;  // send the own window size (84)

enum class FlushMode {
  kAckOnly = 1,  // acknowledgements and window probes; queued data gets its sn
  kFull = 2,     // everything, including data transmissions
};

// Milliseconds since the module was loaded, as a wrapping 32-bit number.
uint32_t CurrentMs();

class KCP {
 public:
  // Gets the bytes of one datagram to transmit; the span is valid during the call.
  using OutputFn = std::function<void(base::ByteSpan datagram)>;
  using ClockFn = std::function<uint32_t()>;

  // `NewKCP`: mtu 1400, windows 32, rto 200 ms (floor 100), interval 100 ms,
  // dead link after 20 transmissions, message mode.
  KCP(uint32_t conv, OutputFn output, ClockFn clock = CurrentMs);
  KCP(const KCP&) = delete;
  KCP& operator=(const KCP&) = delete;

  // Queues data; kOk, kSendEmpty or kSendTooManyFragments (nothing more queued).
  int Send(base::ByteSpan data);
  // Takes the next message (in stream mode: the next segment's bytes) into buf;
  // its size, kRecvNothing or kRecvShortBuffer (nothing taken).
  int Recv(base::MutableByteSpan buf);
  // Size of the next complete message, or kRecvNothing.
  int PeekSize() const;
  // Processes one received datagram; kOk or an kInput* error. Segments before a
  // malformed one keep their effect.
  int Input(base::ByteSpan datagram, bool ignore_wnd, bool ack_now);
  // Flushes when a flush interval has passed. Call every few milliseconds.
  void Update();
  // Runs one flush now; returns the ms until the next time-out or the interval,
  // whichever is smaller (always the interval for kAckOnly).
  uint32_t flush(FlushMode mode);

  // kOk, or kMtuOutOfRange for mtu <= 24 or mtu > kMaxMtu (nothing changes).
  int SetMtu(uint32_t mtu);
  // Tuning; a negative argument leaves its setting unchanged. interval is kept
  // within 10..5000 ms.
  void NoDelay(int nodelay, int interval, int resend, int nc);
  // Sets each window that is above 0 (segments).
  void WndSize(int snd_wnd, int rcv_wnd);
  void SetStreamMode(bool on) { stream_ = on ? 1 : 0; }
  // Makes the next flush tell the peer the own free window (cmd 84), as Recv
  // does when a full receive queue gets room; for an owner whose reader freed
  // much of the window since the peer last heard of it.
  void TellWindow() { probe_ |= kAskTell; }
  // Segments in snd_buf plus snd_queue.
  int WaitSnd() const { return static_cast<int>(snd_buf_.Len() + snd_queue_.Len()); }

  // Read-only views for the owner and for tests.
  uint32_t conv() const { return conv_; }
  uint32_t state() const { return state_; }
  uint32_t mtu() const { return mtu_; }
  uint32_t mss() const { return mss_; }
  uint32_t snd_una() const { return snd_una_; }
  uint32_t snd_nxt() const { return snd_nxt_; }
  uint32_t rcv_nxt() const { return rcv_nxt_; }
  uint32_t rcv_wnd() const { return rcv_wnd_; }
  uint32_t rmt_wnd() const { return rmt_wnd_; }
  uint32_t cwnd() const { return cwnd_; }
  uint32_t rx_rto() const { return rx_rto_; }
  int32_t rx_srtt() const { return rx_srtt_; }
  uint32_t probe() const { return probe_; }
  uint32_t probe_wait() const { return probe_wait_; }
  uint32_t ts_probe() const { return ts_probe_; }
  uint32_t ts_flush() const { return ts_flush_; }
  uint32_t interval() const { return interval_; }
  size_t AckCount() const { return acklist_.size(); }
  size_t RcvBufLen() const { return rcv_buf_.Len(); }
  size_t RcvQueueLen() const { return rcv_queue_.Len(); }
  size_t SndQueueLen() const { return snd_queue_.Len(); }
  const RingBuffer<Segment>& snd_buf() const { return snd_buf_; }

 private:
  struct AckItem {
    uint32_t sn;
    uint32_t ts;
  };
  // Datagram assembly in `buffer`.
  class Assembler;
  // What one Input call collected for its final steps.
  struct InputNotes;
  // Outcome of the data-transmission step of a full flush.
  struct XmitNotes;

  // Input steps.
  void InputSegment(const SegmentHeader& h, const uint8_t* data, InputNotes& notes);
  bool ReleaseUna(uint32_t una);
  void AckSegment(uint32_t sn);
  bool CountFastack(uint32_t sn, uint32_t ts);
  void AcceptData(const SegmentHeader& h, const uint8_t* data);
  void UpdateAck(int32_t rtt);
  void GrowCwnd();
  void FinishInput(const InputNotes& notes, bool ack_now);

  // Recv step 4: moves in-order segments from rcv_buf to rcv_queue.
  void MoveReceived();

  // flush steps.
  uint16_t WndUnused() const;
  void FlushAcks(Assembler& out, SegmentHeader& last_ack);
  void UpdateProbe(uint32_t now);
  void FlushProbes(Assembler& out, const SegmentHeader& last_ack);
  uint32_t EffectiveWindow() const;
  uint32_t MoveQueueToBuf(uint32_t window);
  XmitNotes FlushData(Assembler& out, bool no_new_segments);
  bool DueForSend(Segment& seg, uint32_t now, uint32_t resent, bool no_new, XmitNotes& notes);
  void Transmit(Assembler& out, Segment& seg, uint16_t wnd, uint32_t now);
  void ShrinkCwnd(const XmitNotes& notes, uint32_t window);

  uint32_t conv_;
  uint32_t mtu_ = 1400;
  uint32_t mss_ = 1400 - kOverhead;
  uint32_t state_ = 0;
  uint32_t snd_una_ = 0;
  uint32_t snd_nxt_ = 0;
  uint32_t rcv_nxt_ = 0;
  uint32_t ssthresh_ = 2;
  int32_t rx_rttvar_ = 0;
  int32_t rx_srtt_ = 0;
  uint32_t rx_rto_ = 200;
  uint32_t rx_minrto_ = 100;
  uint32_t snd_wnd_ = 32;
  uint32_t rcv_wnd_ = 32;
  uint32_t rmt_wnd_ = 32;
  uint32_t cwnd_ = 0;
  uint32_t incr_ = 0;
  uint32_t probe_ = 0;
  uint32_t ts_probe_ = 0;
  uint32_t probe_wait_ = 0;
  uint32_t interval_ = 100;
  uint32_t ts_flush_ = 100;
  uint32_t nodelay_ = 0;
  uint32_t updated_ = 0;
  uint32_t dead_link_ = 20;
  int32_t fastresend_ = 0;
  int32_t nocwnd_ = 0;
  int32_t stream_ = 0;
  RingBuffer<Segment> snd_queue_{64};
  RingBuffer<Segment> rcv_queue_{64};
  RingBuffer<Segment> snd_buf_{64};
  SegmentHeap rcv_buf_;
  std::vector<AckItem> acklist_;
  std::vector<uint8_t> buffer_;
  OutputFn output_;
  ClockFn clock_;
};

// `NewKCP` (conv, output): an engine on the module clock.
std::unique_ptr<KCP> NewKCP(uint32_t conv, KCP::OutputFn output);

}  // namespace quillmoor::kcp
