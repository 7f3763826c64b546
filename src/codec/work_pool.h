#pragma once
// A small fixed pool of threads that runs one job on several workers at once and
// waits for all of them. The threads live as long as the pool, so a job per
// frame costs two condition-variable hand-offs, not thread starts.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillmoor::codec {

class WorkPool {
 public:
  // `workers` ≥ 1 (smaller values count as 1); starts workers − 1 threads, the
  // caller of Run being the first worker.
  explicit WorkPool(int workers);
  ~WorkPool();  // stops and joins the threads; no Run may be in progress
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  int Workers() const { return static_cast<int>(threads_.size()) + 1; }

  // Calls job(i) for every i in [0, min(n, Workers())): job(0) on the calling
  // thread, the others on pool threads, and returns when all calls returned.
  // Blocks the caller for the whole job. One Run at a time per pool; `job` must
  // not throw.
  void Run(int n, const std::function<void(int)>& job);

  // The number of processors, clamped to [1, limit].
  static int ProcessorCount(int limit);

 private:
  void Loop(std::stop_token stop, int index);

  std::mutex mu_;
  std::condition_variable start_cv_;
  std::condition_variable done_cv_;
  const std::function<void(int)>* job_ = nullptr;  // guarded by mu_
  int job_workers_ = 0;                            // guarded by mu_
  int running_ = 0;                                // guarded by mu_
  uint64_t generation_ = 0;                        // guarded by mu_
  std::vector<std::jthread> threads_;
};

}  // namespace quillmoor::codec
