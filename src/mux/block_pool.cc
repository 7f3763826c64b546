/*
 * Recycles fixed-size blocks through a mutex-guarded free list: Take reuses the most recently
 * given block or allocates an uninitialised one, and Give keeps at most keep_ blocks.
 */
#include "mux/block_pool.h"

namespace quillmoor::mux {

BlockPool::Block BlockPool::Take() {
  {
    std::lock_guard lock(mu_);
    if (!free_.empty()) {
      Block b = std::move(free_.back());
      free_.pop_back();
      return b;
    }
  }
  return std::make_unique_for_overwrite<uint8_t[]>(kBlockSize);
}

void BlockPool::Give(Block b) {
  if (!b) return;
  std::lock_guard lock(mu_);
  if (free_.size() < keep_) free_.push_back(std::move(b));
}

size_t BlockPool::kept() const {
  std::lock_guard lock(mu_);
  return free_.size();
}

}  // namespace quillmoor::mux
