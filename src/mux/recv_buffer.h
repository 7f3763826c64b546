#pragma once
// The bytes a stream has received and its reader has not taken yet, held in
// blocks of kBlockSize bytes from the session's BufferPool.
//
// The receiving task puts a payload straight into the free space at the tail
// (Space, read into it, Commit); the reader takes bytes from the front (Read),
// and every block it has emptied goes back to the pool at once. Small payloads
// share a block, so the memory held is the bytes held plus at most two partly
// used blocks.
//
// Not thread-safe: the owning Stream guards it with its mutex. Only the span that
// Space returned is written without that mutex, and nothing but Commit releases
// or moves the block that span lies in.

#include <cstddef>
#include <deque>
#include <memory>

#include "base/bytes.h"
#include "mux/buffer_pool.h"

namespace quillmoor::mux {

class RecvBuffer {
 public:
  static constexpr size_t kBlockSize = BufferPool::kUnit;

  explicit RecvBuffer(std::shared_ptr<BufferPool> pool) : pool_(std::move(pool)) {}

  // Bytes committed and not yet read.
  size_t size() const { return size_; }

  // Room for the next at most `want` (> 0) bytes at the tail, taking a block
  // from the pool when the tail block is full. Valid until Commit; one at a time.
  base::MutableByteSpan Space(size_t want);
  // The first `n` bytes of the last Space now hold data (n may be 0).
  void Commit(size_t n);

  // Moves up to out.size() bytes to `out`; returns how many.
  size_t Read(base::MutableByteSpan out);

 private:
  struct Block {
    BufferPool::Buffer data;
    size_t end = 0;  // bytes written
  };

  std::shared_ptr<BufferPool> pool_;
  std::deque<Block> blocks_;  // every block but the last is full
  size_t front_pos_ = 0;      // bytes of blocks_.front() already read
  size_t size_ = 0;
  bool filling_ = false;      // a Space is outstanding in blocks_.back()
};

}  // namespace quillmoor::mux
