#pragma once
// One multiplexed stream, a base::Stream like any other carrier.
//
// Made by Session::Open and Session::Accept and shared with the session, which
// drops its reference once the stream is over; the caller's reference keeps the
// object valid after that and even after the session is gone (every call then
// fails or reports the end of the stream).
//
// Threads: one reader and one writer at a time (further writers wait their turn:
// writes to one stream never interleave); Close and the deadline setters from any
// thread. The session's tasks call the "session side" methods.
//
// Close is a half-close: it sends FIN, later writes fail with ErrStreamClosed and
// a blocked write wakes; reading goes on until the peer's FIN (or the close
// timeout, a read deadline, the end of the session). After a peer's RST both
// directions fail with ErrConnectionReset. When the session ends, buffered data
// can still be read, then Read reports ErrEOF.
//
// A Read that has to wait, with no read deadline set, lends its buffer to the
// receiving task, which then reads the next payload from the connection straight
// into it. Such a Read returns once that payload piece is in, even when a
// deadline set meanwhile has passed: the caller's buffer is never written after
// Read returned.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "base/stream.h"
#include "mux/frame_reader.h"
#include "mux/send_queue.h"
#include "mux/stream_state.h"

namespace quillmoor::mux {

class Core;

class Stream final : public base::Stream {
 public:
  Stream(std::shared_ptr<Core> core, StreamState state);
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  uint32_t id() const { return id_; }

  base::Result<size_t> Read(base::MutableByteSpan p) override;
  base::Result<size_t> Write(base::ByteSpan p) override;
  void Close() override;
  void SetReadDeadline(base::TimePoint t) override;
  void SetWriteDeadline(base::TimePoint t) override;
  std::string RemoteAddr() const override;

  // --- Session side (never called with the session's lock held).
  // Reads the payload of data frame `h` from `reader` into the stream: into a
  // waiting reader's buffer, else into the stream's blocks; the flags follow with
  // OnFrame. ErrRecvWindowExceeded (before reading any of it) or the reader's error.
  base::Status ReceiveData(FrameReader& reader, const FrameHeader& h);
  // Applies a received frame's flags (ACK, FIN, RST), then its window increment.
  base::Result<FlagEffect> OnFrame(uint16_t flags, uint32_t increment);
  // The window update that carries SYN (open) or ACK (accept).
  std::optional<FrameHeader> TakeOpeningUpdate();
  // Close timeout: the RST frame, or nullopt if the stream is no longer half-closed.
  std::optional<FrameHeader> ForceClose();
  // The session ended.
  void Abort();
  Phase phase() const;

 private:
  base::Result<FrameHeader> NextDataFrame(size_t want);
  base::Status SendFrames(base::ByteSpan p);
  base::Status AwaitFrame(const std::shared_ptr<OutFrame>& f, const FrameHeader& h, base::TimePoint deadline);
  base::TimePoint WriteDeadline() const;
  bool WaitLocked(std::unique_lock<std::mutex>& lock, base::TimePoint deadline);
  base::Result<size_t> WaitReadable(std::unique_lock<std::mutex>& lock, base::MutableByteSpan p);
  base::MutableByteSpan PayloadSpace(size_t want);
  void PayloadIn(size_t n);

  const std::shared_ptr<Core> core_;
  const uint32_t id_;
  mutable std::mutex mu_;
  std::condition_variable cv_;  // data, window, phase or deadline changed
  StreamState state_;
  base::TimePoint read_deadline_ = base::kNoDeadline;
  base::TimePoint write_deadline_ = base::kNoDeadline;
  // The buffer a waiting Read lent; the receiving task fills it from the front
  // while lent_busy_ (without mu_) and only while state_ holds no data.
  base::MutableByteSpan lent_;
  size_t lent_filled_ = 0;
  bool lent_busy_ = false;
  std::mutex write_turn_mu_;  // serialises writers; guards writing_
  std::condition_variable write_turn_;
  bool writing_ = false;
};

}  // namespace quillmoor::mux
