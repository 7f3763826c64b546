#pragma once
// Byte buffers reused within one session, so that moving bulk data neither
// allocates nor clears memory per frame: the blocks that received payloads wait
// in, and the copies of data frames waiting for the sending task.
//
// A buffer is handed out uninitialised (whoever takes it writes before anything
// reads) with a capacity rounded up to a multiple of kUnit, and goes back to its
// pool when destroyed. The pool keeps at most `keep` buffers of at most
// `max_size` bytes aside and frees the others, so the memory it holds stays
// bounded whatever the traffic was.
//
// Threads: any; Take and giving back lock briefly. A Buffer keeps its pool alive.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quillmoor::mux {

class BufferPool : public std::enable_shared_from_this<BufferPool> {
 public:
  static constexpr size_t kUnit = 64 * 1024;

  class Buffer {
   public:
    Buffer() = default;
    Buffer(Buffer&&) = default;
    Buffer& operator=(Buffer&&) = delete;
    ~Buffer();

    uint8_t* data() const { return data_.get(); }
    size_t capacity() const { return capacity_; }

   private:
    friend class BufferPool;
    std::shared_ptr<BufferPool> pool_;
    std::unique_ptr<uint8_t[]> data_;
    size_t capacity_ = 0;
  };

  static std::shared_ptr<BufferPool> Create(size_t keep, size_t max_size);

  // A buffer of at least `n` bytes: a kept one when one is large enough.
  Buffer Take(size_t n);
  // Buffers kept aside now.
  size_t kept() const;

 private:
  struct Kept {
    std::unique_ptr<uint8_t[]> data;
    size_t capacity;
  };

  BufferPool(size_t keep, size_t max_size) : keep_(keep), max_size_(max_size) {}
  void Give(std::unique_ptr<uint8_t[]> data, size_t capacity);

  const size_t keep_;
  const size_t max_size_;
  mutable std::mutex mu_;
  std::vector<Kept> free_;
};

}  // namespace quillmoor::mux
