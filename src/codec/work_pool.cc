/*
 * Runs one job on the caller plus long-lived pool threads: Run publishes the job under mu_ and
 * bumps generation_, each worker runs its index once per new generation, and the last worker to
 * finish wakes the caller through done_cv_.
 */
#include "codec/work_pool.h"

#include <algorithm>

namespace quillmoor::codec {

WorkPool::WorkPool(int workers) {
  const int n = std::max(workers, 1);
  threads_.reserve(static_cast<size_t>(n - 1));
  // Indexes start at 1 because the caller of Run is worker 0.
  for (int i = 1; i < n; ++i) {
    threads_.emplace_back([this, i](std::stop_token stop) { Loop(stop, i); });
  }
}

WorkPool::~WorkPool() {
  for (auto& t : threads_) t.request_stop();
  {
    // Bumped under mu_ so that a worker just about to wait still wakes and then sees the stop.
    std::lock_guard lock(mu_);
    ++generation_;
  }
  start_cv_.notify_all();
  threads_.clear();  // joins
}

void WorkPool::Run(int n, const std::function<void(int)>& job) {
  // For example n = 9 on a 4-worker pool makes 4 calls; n ≤ 0 makes only job(0), with no hand-off.
  const int workers = std::clamp(n, 1, Workers());
  if (workers > 1) {
    std::lock_guard lock(mu_);
    job_ = &job;
    job_workers_ = workers;
    running_ = workers - 1;
    ++generation_;
  }
  if (workers > 1) start_cv_.notify_all();
  job(0);
  if (workers > 1) {
    std::unique_lock lock(mu_);
    done_cv_.wait(lock, [this] { return running_ == 0; });
    job_ = nullptr;
  }
}

void WorkPool::Loop(std::stop_token stop, int index) {
  uint64_t seen = 0;
  for (;;) {
    const std::function<void(int)>* job = nullptr;
    {
      std::unique_lock lock(mu_);
      start_cv_.wait(lock, [&] { return stop.stop_requested() || generation_ != seen; });
      if (stop.stop_requested()) return;
      seen = generation_;
      if (index < job_workers_) job = job_;
    }
    if (job == nullptr) continue;
    (*job)(index);
    bool last = false;
    {
      std::lock_guard lock(mu_);
      last = --running_ == 0;
    }
    if (last) done_cv_.notify_one();
  }
}

int WorkPool::ProcessorCount(int limit) {
  const int n = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(n, 1, std::max(limit, 1));
}

}  // namespace quillmoor::codec
