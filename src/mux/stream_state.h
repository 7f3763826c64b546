#pragma once
// The state of one multiplexed stream without any I/O: its phase, the flags that
// ride on its next frame, both flow-control windows and the received bytes the
// application has not read yet. Every method returns the frame to send (if any);
// the caller sends it.
//
// Not thread-safe: the owning Stream guards it with its mutex (see RecvBuffer for
// the one span written without it).

#include <cstdint>
#include <memory>
#include <optional>

#include "base/bytes.h"
#include "base/error.h"
#include "mux/buffer_pool.h"
#include "mux/frame.h"
#include "mux/options.h"
#include "mux/recv_buffer.h"

namespace quillmoor::mux {

enum class Phase {
  kNew,          // made by the opener, SYN not yet sent
  kSynSent,      // opener sent SYN
  kSynReceived,  // peer's SYN received, ACK not yet sent
  kEstablished,  // ACK sent or received
  kLocalClose,   // own FIN sent
  kRemoteClose,  // peer's FIN received
  kClosed,       // both FINs, or forced
  kReset,        // RST received
};

// What a received frame's flags did to the stream.
struct FlagEffect {
  bool open_settled = false;  // an own open got its ACK (or was reset): frees its slot
  bool gone = false;          // the stream is over (both FINs or RST): forget it
};

enum class Readiness { kData, kEnd, kReset, kWait };

class StreamState {
 public:
  // A stream this end opens: kNew with SYN pending, waiting for the peer's ACK.
  // Received bytes wait in blocks of `pool`.
  static StreamState Opened(uint32_t id, uint32_t max_window, std::shared_ptr<BufferPool> pool);
  // A stream the peer opened: kSynReceived with ACK pending.
  static StreamState Accepted(uint32_t id, uint32_t max_window, std::shared_ptr<BufferPool> pool);

  uint32_t id() const { return id_; }
  Phase phase() const { return phase_; }
  bool awaiting_ack() const { return awaiting_ack_; }
  uint32_t send_window() const { return send_window_; }
  uint32_t recv_window() const { return recv_window_; }
  size_t buffered() const { return data_.size(); }

  // --- Frames from the peer.
  // ACK, FIN, RST (SYN is the session's business). ErrUnexpectedFlag on a FIN
  // the phase does not allow.
  base::Result<FlagEffect> OnFlags(uint16_t flags);
  // A data frame's payload of `length` bytes, in three steps: StartData (before
  // the payload is read), then DataSpace and CommitData until all of it is in,
  // then OnFlags with the frame's flags, so that no flag overtakes the payload.
  // StartData fails with ErrRecvWindowExceeded when the payload is longer than
  // the receive window; it returns false when the payload is to be dropped (the
  // stream is reset, or `reset` says the frame itself resets it): the window then
  // counts it at once and nothing is stored.
  base::Result<bool> StartData(uint32_t length, bool reset);
  // Where the next at most `want` payload bytes go (see RecvBuffer::Space).
  base::MutableByteSpan DataSpace(size_t want) { return data_.Space(want); }
  // `n` payload bytes were received: into the last DataSpace, or (`direct`)
  // straight into a waiting reader's buffer, bypassing this state.
  void CommitData(size_t n, bool direct);
  void OnWindowUpdate(uint32_t increment);

  // --- The application.
  Readiness CanRead() const;
  // Moves buffered bytes into `out`; returns how many.
  size_t Read(base::MutableByteSpan out);
  // The window update to send after a read, when at least half the maximum
  // window is to be returned or a flag is pending; raises the receive window.
  // `force` sends one even without either (used to open and to accept).
  std::optional<FrameHeader> TakeWindowUpdate(bool force = false);
  // OK, ErrStreamClosed or ErrConnectionReset.
  base::Status CanWrite() const;
  // The next data frame of at most `want` bytes, lowering the send window;
  // nullopt while the window is 0.
  std::optional<FrameHeader> TakeDataFrame(size_t want);
  // Gives back the window and flags of a data frame that was never sent.
  void UndoDataFrame(const FrameHeader& h);
  // The FIN frame of a local close, or nullopt when already closed. `gone` is
  // set when both FINs have now passed.
  std::optional<FrameHeader> Close(bool& gone);
  // Close timeout: the stream is closed by force; returns the RST frame.
  FrameHeader ForceClose();
  // The session ended: closed, no open pending.
  void Abort();

 private:
  StreamState(uint32_t id, Phase phase, uint16_t pending, uint32_t max_window,
              std::shared_ptr<BufferPool> pool);
  uint16_t TakeFlags();
  FrameHeader Control(uint16_t flags, uint32_t length);

  uint32_t id_;
  Phase phase_;
  uint16_t pending_;  // SYN or ACK still to ride on the next frame
  bool awaiting_ack_;
  uint32_t max_window_;
  uint32_t send_window_ = kInitialWindow;
  uint32_t recv_window_ = kInitialWindow;
  RecvBuffer data_;
};

}  // namespace quillmoor::mux
