#pragma once
// The state of one multiplexed stream without any I/O: its phase, the flags that
// ride on its next frame, both flow-control windows and the received bytes the
// application has not read yet. Every method returns the frame to send (if any);
// the caller sends it.
//
// Not thread-safe: the owning Stream guards it with its mutex.

#include <cstdint>
#include <deque>
#include <optional>

#include "base/bytes.h"
#include "base/error.h"
#include "mux/frame.h"
#include "mux/options.h"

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
  static StreamState Opened(uint32_t id, uint32_t max_window);
  // A stream the peer opened: kSynReceived with ACK pending.
  static StreamState Accepted(uint32_t id, uint32_t max_window);

  uint32_t id() const { return id_; }
  Phase phase() const { return phase_; }
  bool awaiting_ack() const { return awaiting_ack_; }
  uint32_t send_window() const { return send_window_; }
  uint32_t recv_window() const { return recv_window_; }
  size_t buffered() const { return buffered_; }

  // --- Frames from the peer.
  // ACK, FIN, RST (SYN is the session's business). ErrUnexpectedFlag on a FIN
  // the phase does not allow.
  base::Result<FlagEffect> OnFlags(uint16_t flags);
  // ErrRecvWindowExceeded when the payload is longer than the receive window.
  base::Status OnData(base::Bytes payload);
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
  StreamState(uint32_t id, Phase phase, uint16_t pending, uint32_t max_window);
  uint16_t TakeFlags();
  FrameHeader Control(uint16_t flags, uint32_t length);

  uint32_t id_;
  Phase phase_;
  uint16_t pending_;  // SYN or ACK still to ride on the next frame
  bool awaiting_ack_;
  uint32_t max_window_;
  uint32_t send_window_ = kInitialWindow;
  uint32_t recv_window_ = kInitialWindow;
  size_t buffered_ = 0;
  size_t front_offset_ = 0;  // bytes of chunks_.front() already read
  std::deque<base::Bytes> chunks_;
};

}  // namespace quillmoor::mux
