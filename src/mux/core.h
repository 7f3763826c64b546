#pragma once
// The shared state of one multiplexed session: the stream table, the accept
// backlog, the open slots, the send queue, the keep-alive timer and the end of the
// session. Session starts the three tasks (RecvLoop, SendLoop, TimerLoop) on it;
// Streams call back into it. Internal to the multiplexer.
//
// Locking: mu_ guards the tables and is held briefly. It is never held while a
// Stream's own mutex is taken, while the queue is waited on, or during I/O.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/stream.h"
#include "mux/buffer_pool.h"
#include "mux/frame.h"
#include "mux/frame_reader.h"
#include "mux/keepalive.h"
#include "mux/options.h"
#include "mux/send_queue.h"

namespace quillmoor::mux {

class Stream;

class Core : public std::enable_shared_from_this<Core> {
 public:
  // Buffers a session keeps aside for reuse: blocks of received payload up to
  // one maximum stream window, and 8 copies of outgoing data frames of up to
  // 512 KiB (4 MiB in all).
  static constexpr size_t kKeptSendBuffers = 8;
  static constexpr size_t kMaxKeptSendBuffer = 512 * 1024;

  Core(std::unique_ptr<base::Stream> conn, bool client, const Options& opts);
  ~Core();

  const Options& options() const { return opts_; }

  // --- Tasks, each on a thread of its own; each returns once the session ended.
  void RecvLoop();
  void SendLoop();
  void TimerLoop();

  // --- The application (through Session).
  base::Result<std::shared_ptr<Stream>> Open(base::TimePoint deadline);
  base::Result<std::shared_ptr<Stream>> Accept(base::TimePoint deadline);
  // Ends the session with ErrSessionShutdown and closes the connection.
  void Close();
  bool Ended() const;
  // Waits for the end; false when `deadline` passed first.
  bool WaitEnded(base::TimePoint deadline) const;
  // Why the session ended; nullopt while it runs.
  std::optional<base::Error> Reason() const;
  size_t NumStreams() const;
  std::string RemoteAddr() const { return conn_->RemoteAddr(); }

  // --- Streams.
  // Queues a frame without payload; waits only for room in the queue (see
  // SendQueue::Push for `urgent`).
  base::Status SendControl(const FrameHeader& h, bool urgent = false);
  // Queues a data frame (the payload is copied), waiting for room until
  // `deadline` (the stream's own: base::ErrTimeout) or the write timeout
  // (ErrWriteTimeout).
  base::Result<std::shared_ptr<OutFrame>> QueueData(const FrameHeader& h, base::ByteSpan payload,
                                                    base::TimePoint deadline);
  // Waits until `f` is written, at most until `deadline` or the write timeout
  // counted from its queuing. On a time-out it takes the frame back if the
  // sending task has not taken it yet, and sets `unsent`.
  base::Status AwaitData(const std::shared_ptr<OutFrame>& f, base::TimePoint deadline, bool& unsent);
  // Takes a queued frame back unless the sending task has it; true if so.
  bool CancelData(const std::shared_ptr<OutFrame>& f) { return queue_.Cancel(f); }
  // The stream sent its FIN: the close timeout starts.
  void ArmCloseTimer(uint32_t id);
  // The stream is over: drop it from the table and free its open slot.
  void Forget(uint32_t id);

 private:
  struct Entry {
    std::shared_ptr<Stream> stream;
    bool open_pending = false;
    base::TimePoint open_deadline = base::kNoDeadline;
    base::TimePoint close_deadline = base::kNoDeadline;
  };
  struct TimerWork {
    std::optional<Keepalive::Step> ping;
    std::optional<base::Error> fatal;
    std::vector<std::shared_ptr<Stream>> expired;
    base::TimePoint next = base::kNoDeadline;
  };

  void End(const base::Error& reason, std::optional<uint32_t> goaway);
  std::shared_ptr<Stream> Find(uint32_t id) const;
  void SettleOpen(uint32_t id);

  // Receiving (core_recv.cc).
  base::Status HandleFrame(FrameReader& reader, const FrameHeader& h);
  base::Status HandleData(FrameReader& reader, const FrameHeader& h);
  base::Status HandleWindowUpdate(const FrameHeader& h);
  base::Status HandlePing(const FrameHeader& h);
  base::Status HandleGoAway(const FrameHeader& h);
  base::Result<std::shared_ptr<Stream>> StreamFor(const FrameHeader& h);
  base::Status Apply(const FrameHeader& h, Stream& s);
  base::Result<std::shared_ptr<Stream>> IncomingSyn(uint32_t id);

  // Timers (core_timer.cc).
  TimerWork CollectTimerWork(base::TimePoint now);
  void RunTimerWork(const TimerWork& work);

  const Options opts_;
  const std::unique_ptr<base::Stream> conn_;
  SendQueue queue_;
  // For every stream of the session: blocks of received payloads, and the copies
  // of data frames in the queue.
  const std::shared_ptr<BufferPool> recv_pool_;
  const std::shared_ptr<BufferPool> send_pool_;

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;  // backlog, open slots, end
  std::condition_variable timer_;            // a new deadline, or the end
  std::unordered_map<uint32_t, Entry> streams_;
  std::deque<std::shared_ptr<Stream>> backlog_;
  uint32_t next_id_;
  uint32_t opens_pending_ = 0;
  bool remote_goaway_ = false;
  bool ended_ = false;
  std::optional<base::Error> reason_;
  std::optional<uint32_t> goaway_;  // go-away code the sending task writes last
  std::optional<Keepalive> keepalive_;
};

}  // namespace quillmoor::mux
