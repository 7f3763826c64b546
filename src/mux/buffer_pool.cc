/*
 * Lends byte buffers of varying capacity: Take reuses the first kept buffer large enough or
 * allocates one rounded up to kUnit, and a Buffer's destructor hands its memory back, which the
 * pool keeps only while under both limits.
 */
#include "mux/buffer_pool.h"

#include <algorithm>

namespace quillmoor::mux {

BufferPool::Buffer::~Buffer() {
  // A moved-from Buffer holds no data, so it gives nothing back.
  if (data_) pool_->Give(std::move(data_), capacity_);
}

std::shared_ptr<BufferPool> BufferPool::Create(size_t keep, size_t max_size) {
  return std::shared_ptr<BufferPool>(new BufferPool(keep, max_size));
}

BufferPool::Buffer BufferPool::Take(size_t n) {
  Buffer b;
  b.pool_ = shared_from_this();
  {
    std::lock_guard lock(mu_);
    auto it = std::find_if(free_.begin(), free_.end(), [n](const Kept& k) { return k.capacity >= n; });
    if (it != free_.end()) {
      // Swapping with the last entry makes removal constant-time; the order of the kept list is
      // not preserved.
      std::swap(*it, free_.back());
      b.data_ = std::move(free_.back().data);
      b.capacity_ = free_.back().capacity;
      free_.pop_back();
      return b;
    }
  }
  // For example, n = 0 gives 65,536 bytes and n = 65,537 gives 131,072.
  b.capacity_ = (std::max<size_t>(n, 1) + kUnit - 1) / kUnit * kUnit;
  b.data_ = std::make_unique_for_overwrite<uint8_t[]>(b.capacity_);
  return b;
}

void BufferPool::Give(std::unique_ptr<uint8_t[]> data, size_t capacity) {
  std::lock_guard lock(mu_);
  if (free_.size() < keep_ && capacity <= max_size_) free_.push_back(Kept{std::move(data), capacity});
}

size_t BufferPool::kept() const {
  std::lock_guard lock(mu_);
  return free_.size();
}

}  // namespace quillmoor::mux
