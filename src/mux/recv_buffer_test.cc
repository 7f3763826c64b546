#include "mux/recv_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace quillmoor::mux {
namespace {

using base::Bytes;
constexpr size_t kBlock = RecvBuffer::kBlockSize;

void Put(RecvBuffer& b, base::ByteSpan data) {
  for (size_t done = 0; done < data.size();) {
    auto space = b.Space(data.size() - done);
    std::memcpy(space.data(), data.data() + done, space.size());
    b.Commit(space.size());
    done += space.size();
  }
}

// Buffers come back to the pool when dropped and are handed out again to any
// request they are large enough for; the pool keeps no more than its limits say.
TEST(BufferPoolTest, ReusesWhatFitsAndKeepsWithinItsLimits) {
  auto pool = BufferPool::Create(2, 2 * BufferPool::kUnit);
  const uint8_t* first = nullptr;
  {
    auto a = pool->Take(100);
    EXPECT_EQ(a.capacity(), BufferPool::kUnit);
    first = a.data();
  }
  EXPECT_EQ(pool->kept(), 1u);
  {
    auto big = pool->Take(BufferPool::kUnit + 1);  // the kept one is too small
    EXPECT_EQ(big.capacity(), 2 * BufferPool::kUnit);
    auto again = pool->Take(BufferPool::kUnit);
    EXPECT_EQ(again.data(), first);
    auto huge = pool->Take(3 * BufferPool::kUnit);  // above max_size: never kept
    auto extra = pool->Take(1);
  }
  EXPECT_EQ(pool->kept(), 2u);
}

// Payloads of any size share blocks, read back in order across block edges, and
// every block read empty goes back to the pool.
TEST(RecvBufferTest, BytesCrossBlocksInOrderAndBlocksReturn) {
  auto pool = BufferPool::Create(8, kBlock);
  RecvBuffer buf(pool);
  Bytes sent;
  for (size_t n : {size_t{1}, size_t{7}, kBlock - 3, size_t{5}, 2 * kBlock + 11, size_t{1000}}) {
    Bytes piece(n);
    for (auto& v : piece) v = static_cast<uint8_t>(sent.size() + (&v - piece.data()));
    Put(buf, piece);
    sent.insert(sent.end(), piece.begin(), piece.end());
  }
  ASSERT_EQ(buf.size(), sent.size());
  EXPECT_EQ(pool->kept(), 0u);
  Bytes got;
  Bytes out(3333);
  while (size_t n = buf.Read(out)) got.insert(got.end(), out.begin(), out.begin() + n);
  EXPECT_TRUE(got == sent);
  EXPECT_EQ(buf.size(), 0u);
  EXPECT_EQ(pool->kept(), (sent.size() + kBlock - 1) / kBlock) << "every block went back";
}

// The receiving task writes into its space without the stream's lock: a read that
// empties the block meanwhile must leave it where it is.
TEST(RecvBufferTest, BlockBeingFilledSurvivesAReadThatEmptiesIt) {
  auto pool = BufferPool::Create(8, kBlock);
  RecvBuffer buf(pool);
  Put(buf, Bytes(50, 1));
  auto space = buf.Space(100);
  ASSERT_EQ(space.size(), 100u);
  Bytes out(50);
  EXPECT_EQ(buf.Read(out), 50u);
  EXPECT_EQ(pool->kept(), 0u) << "the block being filled went back to the pool";
  std::memset(space.data(), 2, space.size());
  buf.Commit(space.size());
  Bytes rest(200);
  ASSERT_EQ(buf.Read(rest), 100u);
  EXPECT_TRUE(std::all_of(rest.begin(), rest.begin() + 100, [](uint8_t v) { return v == 2; }));
  EXPECT_EQ(pool->kept(), 1u);
}

}  // namespace
}  // namespace quillmoor::mux
