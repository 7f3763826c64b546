#pragma once
// Context: cancellation and deadline shared by the tasks of one piece of work.
//
// A context ends once, either by Cancel (Err() gives ErrCanceled), by its deadline
// passing (ErrTimeout) or because its parent ended (the parent's error). After that
// it stays ended. Contexts are shared (std::shared_ptr) and every method is
// thread-safe.
//
// On-cancel callbacks run exactly once when the context ends, on the thread that
// ended it (the canceller, a parent's canceller, or the process-wide deadline
// timer thread), without any lock of the context held. They must be short and must
// not block: typically they close a socket or wake a queue. A callback registered
// on a context that has already ended runs at once on the registering thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/clock.h"
#include "base/error.h"

namespace quillmoor::base {

class Context;
using ContextPtr = std::shared_ptr<Context>;

// The registration of one on-cancel callback. Destroying it (or Stop) unregisters
// the callback; if the callback is running on another thread at that moment, they
// wait for it to finish, so whatever it captured may be destroyed afterwards.
class CancelCallback {
 public:
  CancelCallback() = default;
  CancelCallback(ContextPtr ctx, uint64_t id) : ctx_(std::move(ctx)), id_(id) {}
  ~CancelCallback() { Stop(); }
  CancelCallback(CancelCallback&& o) noexcept;
  CancelCallback& operator=(CancelCallback&& o) noexcept;
  CancelCallback(const CancelCallback&) = delete;
  CancelCallback& operator=(const CancelCallback&) = delete;

  // Unregisters the callback. True when it was removed before it ran; false when it
  // has run (or is running on this very thread), or when nothing was registered.
  bool Stop();

 private:
  ContextPtr ctx_;
  uint64_t id_ = 0;
};

class Context : public std::enable_shared_from_this<Context> {
 public:
  // A new root context: no deadline, ends only by Cancel.
  static ContextPtr New();
  // Children end when this context ends, or earlier by their own Cancel/deadline.
  ContextPtr WithCancel();
  ContextPtr WithDeadline(TimePoint deadline);
  ContextPtr WithTimeout(Duration d) { return WithDeadline(After(d)); }

  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Ends the context with ErrCanceled (no effect when it has already ended). The
  // callbacks run before Cancel returns, except those that a concurrent ending
  // already started.
  void Cancel() { End(ErrCanceled); }

  // True once the context has ended.
  bool Done() const;
  // Waits until the context ends (true) or `until` passes (false).
  bool Wait(TimePoint until = kNoDeadline) const;
  // Ok while running; ErrCanceled, ErrTimeout or the parent's error once ended.
  Status Err() const;
  // The effective deadline (the earliest of its own and its ancestors').
  TimePoint Deadline() const { return deadline_; }

  // Registers `fn` to run when the context ends (see the file comment). Keep the
  // returned object alive as long as the callback must stay registered.
  [[nodiscard]] CancelCallback OnCancel(std::function<void()> fn);

  // Implementation detail of the factories (std::make_shared needs it public).
  struct Private {};
  Context(Private, TimePoint deadline) : deadline_(deadline) {}

 private:
  friend class CancelCallback;
  friend class DeadlineTimer;

  void End(const Error& why);
  bool Unregister(uint64_t id);
  static ContextPtr MakeChild(const ContextPtr& parent, TimePoint deadline);

  const TimePoint deadline_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;  // ended, or a callback finished
  std::optional<Error> err_;
  std::map<uint64_t, std::function<void()>> callbacks_;
  uint64_t next_id_ = 1;
  uint64_t running_id_ = 0;  // the callback being run now, 0 when none
  std::thread::id running_thread_;
  uint64_t timer_key_ = 0;   // registration with the deadline timer, 0 when none
  CancelCallback parent_link_;
};

}  // namespace quillmoor::base
