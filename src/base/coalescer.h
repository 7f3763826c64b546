#pragma once
// Coalescer<T>: frequent producers, one pending hand-off to the UI thread.
//
// Producers Post values from any thread. Between two runs of the UI side, every
// value posted is merged into one pending value, and only the first Post of such a
// burst calls the Invoker; the callback it queues delivers the merged value (and
// clears it), so a burst of posts costs one invoke. Merging is the caller's choice:
// the latest value wins by default (statistics), a union of marked regions for
// repaints, or T = bool for a plain "dirty" mark.
//
// Ownership and threads: the Coalescer belongs to the UI side (a window) and must be
// destroyed on the thread that runs the invoked callbacks. Destroying it drops the
// pending value; an invoke already queued then delivers nothing, and later posts
// (through Poster handles that outlive it) are ignored. `deliver` runs on the
// invoker's thread with no lock held, so it may Post again. The Invoker and `merge`
// run on the posting thread: the Invoker with no lock held, `merge` under the
// Coalescer's lock (keep it short). An invoke that the Invoker drops unrun (its loop
// has ended) leaves the Coalescer with nothing more to deliver.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/invoker.h"

namespace quillmoor::base {

template <typename T>
class Coalescer {
 public:
  using Merge = std::function<void(T& pending, T incoming)>;
  using Deliver = std::function<void(T value)>;

  // The latest value posted wins.
  Coalescer(Invoker invoke, Deliver deliver)
      : Coalescer(std::move(invoke), [](T& pending, T incoming) { pending = std::move(incoming); },
                  std::move(deliver)) {}
  Coalescer(Invoker invoke, Merge merge, Deliver deliver)
      : state_(std::make_shared<State>(std::move(invoke), std::move(merge), std::move(deliver))) {}
  ~Coalescer() {
    std::lock_guard lock(state_->mu);
    state_->stopped = true;
    state_->pending.reset();
  }
  Coalescer(const Coalescer&) = delete;
  Coalescer& operator=(const Coalescer&) = delete;

  // Any thread; never waits for the UI thread.
  void Post(T value) const { Post(state_, std::move(value)); }

  // A copyable posting function for producers that may outlive this object (a
  // session's callbacks); posts after the Coalescer is gone are ignored.
  std::function<void(T)> Poster() const {
    return [state = state_](T value) { Post(state, std::move(value)); };
  }

 private:
  struct State {
    State(Invoker i, Merge m, Deliver d)
        : invoke(std::move(i)), merge(std::move(m)), deliver(std::move(d)) {}
    const Invoker invoke;
    const Merge merge;
    const Deliver deliver;
    std::mutex mu;  // guards the fields below
    std::optional<T> pending;
    bool scheduled = false;  // an invoke is queued and has not run yet
    bool stopped = false;
  };

  static void Post(const std::shared_ptr<State>& s, T value) {
    {
      std::lock_guard lock(s->mu);
      if (s->stopped) return;
      if (s->pending) {
        s->merge(*s->pending, std::move(value));
      } else {
        s->pending.emplace(std::move(value));
      }
      if (s->scheduled) return;
      s->scheduled = true;
    }
    s->invoke([s] { Run(s); });
  }

  // On the invoker's thread.
  static void Run(const std::shared_ptr<State>& s) {
    std::optional<T> value;
    {
      std::lock_guard lock(s->mu);
      s->scheduled = false;
      value.swap(s->pending);  // none once the owner is gone
    }
    if (value) s->deliver(std::move(*value));
  }

  std::shared_ptr<State> state_;
};

}  // namespace quillmoor::base
