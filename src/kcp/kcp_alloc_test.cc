// Steady traffic allocates nothing per segment: once queues, pool and scratch
// buffers have reached their working size, a transfer through the engines makes
// no heap allocation at all. Counted by replacing the global operator new for
// this test binary.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "kcp/kcp.h"
#include "kcp/link_sim.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

// The replacement pair uses malloc/free; GCC cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quillmoor::kcp {
namespace {

// Moves `total` bytes a -> b in 8 KiB sends; returns the bytes received.
size_t Move(sim::Pair& p, size_t total) {
  static uint8_t chunk[8192] = {};
  static uint8_t buf[65536];
  size_t sent = 0, got = 0;
  for (int t = 0; t < 100000 && got < total; ++t) {
    while (sent < total && p.a().WaitSnd() < 1024) {
      p.a().Send(chunk);
      sent += sizeof chunk;
    }
    p.Advance(1);
    for (int n; (n = p.b().Recv(buf)) > 0;) got += static_cast<size_t>(n);
  }
  return got;
}

TEST(KcpAllocation, SteadyTrafficAllocatesNothing) {
  sim::Pair p({.delay_ms = 3, .jitter_ms = 2}, {.delay_ms = 3, .jitter_ms = 2}, 5);
  p.TuneLikeConn();
  ASSERT_EQ(Move(p, 8 << 20), size_t{8} << 20);  // warm-up: everything reaches its size
  counting = true;
  const size_t got = Move(p, 8 << 20);
  counting = false;
  EXPECT_EQ(got, size_t{8} << 20);
  EXPECT_EQ(allocations.load(), 0);
}

}  // namespace
}  // namespace quillmoor::kcp
