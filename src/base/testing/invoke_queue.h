#pragma once
// A stand-in for the UI thread's invoke queue in tests: Invoker() queues callbacks,
// Pump() runs the queued ones on the calling thread (which plays the UI thread).

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "base/invoker.h"

namespace quillmoor::base::testing {

class InvokeQueue {
 public:
  Invoker Invoke() {
    return [this](std::function<void()> fn) {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(fn));
      ++queued_;
    };
  }

  // Runs what was queued before the call; answers how many callbacks ran.
  size_t Pump() {
    std::vector<std::function<void()>> taken;
    {
      std::lock_guard lock(mu_);
      taken.swap(queue_);
    }
    for (auto& fn : taken) fn();
    return taken.size();
  }

  size_t Pending() const {
    std::lock_guard lock(mu_);
    return queue_.size();
  }
  // Every callback ever queued.
  size_t Queued() const {
    std::lock_guard lock(mu_);
    return queued_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::function<void()>> queue_;
  size_t queued_ = 0;
};

}  // namespace quillmoor::base::testing
