#pragma once
// The process-wide pool of segment data buffers.
//
// Every segment's payload lives in a fixed 1,472-byte block taken from one pool
// shared by all engines of the process, so steady traffic allocates nothing per
// segment. A PoolBuffer is the owning handle of one block: destroying it (or
// calling Reset) gives the block back to the pool.
//
// Threads: Get and Put may be called from any thread at the same time; one
// PoolBuffer is used by one thread at a time (it belongs to its engine).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quillmoor::kcp {

// Capacity of every pool buffer: the largest payload a segment may carry.
inline constexpr size_t kPoolBufferSize = 1472;

using PoolBlock = std::array<uint8_t, kPoolBufferSize>;

class BufferPool;

// Move-only owner of one pool block, or empty.
class PoolBuffer {
 public:
  PoolBuffer() = default;
  explicit PoolBuffer(std::unique_ptr<PoolBlock> block) : block_(std::move(block)) {}
  ~PoolBuffer() { Reset(); }
  PoolBuffer(PoolBuffer&&) noexcept = default;
  PoolBuffer& operator=(PoolBuffer&& other) noexcept;
  PoolBuffer(const PoolBuffer&) = delete;
  PoolBuffer& operator=(const PoolBuffer&) = delete;

  explicit operator bool() const { return block_ != nullptr; }
  uint8_t* data() { return block_->data(); }
  const uint8_t* data() const { return block_->data(); }
  static constexpr size_t capacity() { return kPoolBufferSize; }

  // Gives the block back to the shared pool; the handle becomes empty.
  void Reset();

 private:
  std::unique_ptr<PoolBlock> block_;
};

class BufferPool {
 public:
  // Idle blocks kept for reuse; more are freed on Put.
  static constexpr size_t kMaxIdle = 4096;

  // The pool of the process (`xmitBuf`).
  static BufferPool& Shared();

  // A block, reused when one is idle. Its contents are unspecified.
  PoolBuffer Get();
  // Takes a block back (frees it when kMaxIdle are already idle).
  void Put(std::unique_ptr<PoolBlock> block);

  size_t IdleCount() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::unique_ptr<PoolBlock>> idle_;
};

}  // namespace quillmoor::kcp
