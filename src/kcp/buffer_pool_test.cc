#include "kcp/buffer_pool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quillmoor::kcp {
namespace {

TEST(BufferPool, ReusesReturnedBuffers) {
  BufferPool& pool = BufferPool::Shared();
  PoolBuffer b = pool.Get();
  ASSERT_TRUE(b);
  const uint8_t* block = b.data();
  b.Reset();
  EXPECT_FALSE(b);
  PoolBuffer again = pool.Get();
  EXPECT_EQ(again.data(), block);  // the idle block came back
}

// Many threads take and return buffers at once; each keeps its bytes intact
// while it owns the buffer (run under TSan/ASan to see races).
TEST(BufferPool, SafeForConcurrentUse) {
  std::vector<std::jthread> threads;
  std::atomic<int> corrupted{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &corrupted] {
      std::vector<PoolBuffer> held;
      for (int i = 0; i < 2000; ++i) {
        PoolBuffer b = BufferPool::Shared().Get();
        b.data()[0] = static_cast<uint8_t>(t);
        b.data()[kPoolBufferSize - 1] = static_cast<uint8_t>(i);
        held.push_back(std::move(b));
        if (held.size() > 16) {
          for (size_t j = 0; j < held.size(); ++j) {
            if (held[j].data()[0] != t) corrupted++;
          }
          held.clear();
        }
      }
    });
  }
  threads.clear();
  EXPECT_EQ(corrupted.load(), 0);
  EXPECT_LE(BufferPool::Shared().IdleCount(), BufferPool::kMaxIdle);
}

}  // namespace
}  // namespace quillmoor::kcp
