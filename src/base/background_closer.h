#pragma once
// BackgroundCloser: destroys objects off the calling thread.
//
// Some objects take long to destroy (a viewer session joins its tasks after a close
// grace period). A UI thread must not wait for that, so it hands such an object to
// the closer, which destroys it on a thread of its own and returns at once.
//
// - Hand-offs are destroyed one at a time, in the order they were handed over.
// - Finish (also run by the destructor, with the limit given at construction) waits
//   for the objects already handed over, at most `limit`. When they are all gone
//   the closer's thread is joined; otherwise it is left to end by itself (the
//   program is ending) and Finish answers false.
// - After Finish, a hand-off is destroyed on the calling thread.
// Destruction code runs on the closer's thread: whatever it calls (a session's
// close callback) must reach windows through an Invoker, like any other task.
//
// Threads: Dispose and Run from any thread; Finish and the destructor from the
// owner's thread, not from inside a hand-off.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "base/clock.h"

namespace quillmoor::base {

class BackgroundCloser {
 public:
  explicit BackgroundCloser(Duration end_limit = seconds(5));
  ~BackgroundCloser();
  BackgroundCloser(const BackgroundCloser&) = delete;
  BackgroundCloser& operator=(const BackgroundCloser&) = delete;

  // Takes `obj` (a unique_ptr, a shared_ptr's reference, any movable value) and
  // destroys it on the closer's thread. Returns without waiting.
  template <typename T>
  void Dispose(T obj) {
    Run([held = std::move(obj)]() mutable { T gone = std::move(held); });
  }

  // Runs `job` on the closer's thread, after the hand-offs before it.
  void Run(std::move_only_function<void()> job);

  // Waits at most `limit` for every hand-off so far; true when all have finished.
  bool Finish(Duration limit);

 private:
  struct State {
    std::mutex mu;
    std::condition_variable wake;  // a job arrived, or finishing began
    std::condition_variable idle;  // the queue drained
    std::deque<std::move_only_function<void()>> jobs;
    bool busy = false;
    bool finishing = false;
  };
  static void Work(const std::shared_ptr<State>& s);

  const Duration end_limit_;
  const std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;
  bool finished_ = false;  // owner's thread only
};

}  // namespace quillmoor::base
