#include "win/invoke_queue.h"

#include <utility>

namespace quillmoor::win {

void InvokeQueue::Push(std::function<void()> callback) {
  std::lock_guard lock(mu_);
  queued_.push_back(std::move(callback));
}

std::vector<std::function<void()>> InvokeQueue::TakeAll() {
  std::vector<std::function<void()>> taken;
  std::lock_guard lock(mu_);
  taken.swap(queued_);
  return taken;
}

}  // namespace quillmoor::win
