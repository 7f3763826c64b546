#pragma once
// The frames waiting for a session's sending task: a bounded first-in first-out
// queue, plus the completion of each frame so that a writer can wait until its
// frame has been written.
//
// Threads: any number of producers (Push, Wait, Cancel) and one consumer, the
// sending task (Pop, Complete). Close may be called from any thread.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "base/bytes.h"
#include "base/clock.h"
#include "base/error.h"
#include "mux/buffer_pool.h"
#include "mux/frame.h"

namespace quillmoor::mux {

// One frame to write. The payload is a copy, so a writer that gives up waiting
// leaves nothing dangling.
struct OutFrame {
  // A frame without payload.
  explicit OutFrame(const FrameHeader& h) : header(EncodeHeader(h)) {}
  // A data frame: `payload` is copied into a buffer from `pool`.
  OutFrame(const FrameHeader& h, base::ByteSpan payload, BufferPool& pool);

  base::ByteSpan payload() const { return {buffer.data(), size}; }

  HeaderBytes header;
  BufferPool::Buffer buffer;
  size_t size = 0;
  base::TimePoint expires = base::kNoDeadline;  // end of its write timeout
  // Guarded by the queue's mutex.
  bool done = false;
  base::Status result;
  std::condition_variable written;  // done became true: wakes this frame's writer only
};

class SendQueue {
 public:
  explicit SendQueue(size_t capacity) : capacity_(capacity) {}

  // Queues `f`, waiting for room until `deadline` (ErrWriteTimeout) or Close
  // (ErrSessionShutdown). An `urgent` frame (the receiving task's answers) may
  // also use a reserve of as many places again, so that the receiving task is
  // not held up by frames that themselves wait for the peer to read.
  base::Status Push(std::shared_ptr<OutFrame> f, base::TimePoint deadline, bool urgent = false);
  // Waits until `f` was written (its result) or `deadline` passes (ErrWriteTimeout).
  base::Status Wait(OutFrame& f, base::TimePoint deadline);
  // Takes `f` out if the sending task has not taken it yet; true if so.
  bool Cancel(const std::shared_ptr<OutFrame>& f);

  // The next frame in push order; blocks; nullptr once closed.
  std::shared_ptr<OutFrame> Pop();
  // The sending task's result for a popped frame.
  void Complete(OutFrame& f, base::Status result);

  // Ends the queue: queued frames complete with ErrSessionShutdown, pushes fail,
  // Pop returns nullptr. Waiters on frames already popped keep waiting for Complete.
  void Close();

 private:
  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable room_;   // producers waiting for space
  std::condition_variable ready_;  // the consumer waiting for frames
  std::deque<std::shared_ptr<OutFrame>> frames_;
  bool closed_ = false;
};

}  // namespace quillmoor::mux
