#pragma once
// Fixed-size blocks for received payloads, reused by the streams of one session
// so that a busy stream neither allocates nor clears memory per frame. A block is
// handed out uninitialised: whoever takes it writes before anything reads.
//
// The pool keeps at most `keep` blocks aside; a block given back beyond that is
// freed, so the memory the pool holds stays bounded whatever the traffic was.
//
// Threads: any; Take and Give lock briefly.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quillmoor::mux {

class BlockPool {
 public:
  static constexpr size_t kBlockSize = 64 * 1024;
  using Block = std::unique_ptr<uint8_t[]>;

  explicit BlockPool(size_t keep) : keep_(keep) {}

  // A block of kBlockSize bytes, from the pool when it has one.
  Block Take();
  // Returns `b` (kBlockSize bytes, from Take) to the pool, or frees it when the
  // pool is full. A null block is ignored.
  void Give(Block b);
  // Blocks kept aside now.
  size_t kept() const;

 private:
  const size_t keep_;
  mutable std::mutex mu_;
  std::vector<Block> free_;
};

}  // namespace quillmoor::mux
