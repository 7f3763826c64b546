/*
 * Hands out fixed-size blocks from a mutex-guarded list of idle blocks, allocating a new one only
 * when the list is empty; a PoolBuffer gives its block back to the shared pool on Reset or
 * move-assignment, and Put keeps at most kMaxIdle.
 */
#include "kcp/buffer_pool.h"

namespace quillmoor::kcp {

PoolBuffer& PoolBuffer::operator=(PoolBuffer&& other) noexcept {
  if (this != &other) {
    // The block held now goes back to the pool before other's is taken, so it is not lost.
    Reset();
    block_ = std::move(other.block_);
  }
  return *this;
}

void PoolBuffer::Reset() {
  if (block_) BufferPool::Shared().Put(std::move(block_));
}

BufferPool& BufferPool::Shared() {
  // Never destroyed: buffers may come back from static engines during exit.
  static BufferPool* const pool = new BufferPool();
  return *pool;
}

PoolBuffer BufferPool::Get() {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      PoolBuffer b(std::move(idle_.back()));
      idle_.pop_back();
      return b;
    }
  }
  return PoolBuffer(std::make_unique_for_overwrite<PoolBlock>());
}

void BufferPool::Put(std::unique_ptr<PoolBlock> block) {
  if (!block) return;
  std::lock_guard lock(mu_);
  // With kMaxIdle already idle, the block is freed when it leaves scope here.
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(block));
}

size_t BufferPool::IdleCount() const {
  std::lock_guard lock(mu_);
  return idle_.size();
}

}  // namespace quillmoor::kcp
