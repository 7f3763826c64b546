#include "base/background_closer.h"

namespace quillmoor::base {

BackgroundCloser::BackgroundCloser(Duration end_limit)
    : end_limit_(end_limit), thread_([s = state_] { Work(s); }) {}

BackgroundCloser::~BackgroundCloser() { Finish(end_limit_); }

void BackgroundCloser::Run(std::move_only_function<void()> job) {
  {
    std::lock_guard lock(state_->mu);
    if (!state_->finishing) {
      state_->jobs.push_back(std::move(job));
      state_->wake.notify_one();
      return;
    }
  }
  job();  // the closer has ended: the caller's own thread does it
}

bool BackgroundCloser::Finish(Duration limit) {
  if (finished_) return true;
  finished_ = true;
  bool drained = false;
  {
    std::unique_lock lock(state_->mu);
    state_->finishing = true;
    state_->wake.notify_one();
    drained = state_->idle.wait_until(lock, After(limit),
                                      [&] { return state_->jobs.empty() && !state_->busy; });
  }
  // The thread holds its own reference to the state, so it may outlive this object.
  if (drained) {
    thread_.join();
  } else {
    thread_.detach();
  }
  return drained;
}

void BackgroundCloser::Work(const std::shared_ptr<State>& s) {
  std::unique_lock lock(s->mu);
  for (;;) {
    s->wake.wait(lock, [&] { return !s->jobs.empty() || s->finishing; });
    if (s->jobs.empty()) return;
    auto job = std::move(s->jobs.front());
    s->jobs.pop_front();
    s->busy = true;
    lock.unlock();
    job();
    job = nullptr;  // what the job holds goes here, off the lock
    lock.lock();
    s->busy = false;
    if (s->jobs.empty()) s->idle.notify_all();
  }
}

}  // namespace quillmoor::base
