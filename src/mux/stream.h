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

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "base/stream.h"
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
  uint32_t RecvWindow() const;
  // Applies a received frame at once, so that a reader never sees its flags
  // without its payload: flags (ACK, FIN, RST), then the window increment, then
  // the payload (which RecvWindow allowed).
  base::Result<FlagEffect> OnFrame(uint16_t flags, uint32_t increment, base::Bytes payload);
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

  const std::shared_ptr<Core> core_;
  const uint32_t id_;
  mutable std::mutex mu_;
  std::condition_variable cv_;  // data, window, phase or deadline changed
  StreamState state_;
  base::TimePoint read_deadline_ = base::kNoDeadline;
  base::TimePoint write_deadline_ = base::kNoDeadline;
  std::mutex write_turn_mu_;  // serialises writers; guards writing_
  std::condition_variable write_turn_;
  bool writing_ = false;
};

}  // namespace quillmoor::mux
