/*
 * Checks that Run calls each index below min(n, Workers()) exactly once, on distinct threads with
 * the caller as index 0, and that a pool of zero workers runs only on its caller.
 */
#include "codec/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace quillmoor::codec {
namespace {

TEST(WorkPoolTest, EveryWorkerRunsOncePerJob) {
  WorkPool pool(4);
  ASSERT_EQ(pool.Workers(), 4);
  for (int n : {1, 2, 4, 9}) {
    // Rounds run back to back, so a worker that reruns a generation, or runs a job meant for fewer
    // workers, shows up as a wrong count.
    for (int round = 0; round < 200; ++round) {
      std::vector<std::atomic<int>> calls(4);
      pool.Run(n, [&](int i) { calls[static_cast<size_t>(i)].fetch_add(1); });
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(calls[static_cast<size_t>(i)].load(), i < std::min(n, 4) ? 1 : 0)
            << "n=" << n << " round=" << round;
      }
    }
  }
}

TEST(WorkPoolTest, JobsRunOnDistinctThreadsAndCallerIsWorkerZero) {
  WorkPool pool(3);
  std::mutex mu;
  std::set<std::thread::id> ids;
  std::thread::id zero;
  pool.Run(3, [&](int i) {
    std::lock_guard lock(mu);
    ids.insert(std::this_thread::get_id());
    if (i == 0) zero = std::this_thread::get_id();
  });
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(zero, std::this_thread::get_id());
}

TEST(WorkPoolTest, SingleWorkerNeedsNoThreads) {
  WorkPool pool(0);
  EXPECT_EQ(pool.Workers(), 1);
  int sum = 0;
  pool.Run(5, [&](int i) { sum += i + 1; });
  // Only job(0) runs, adding 0 + 1.
  EXPECT_EQ(sum, 1);
  EXPECT_GE(WorkPool::ProcessorCount(8), 1);
  EXPECT_LE(WorkPool::ProcessorCount(8), 8);
}

}  // namespace
}  // namespace quillmoor::codec
