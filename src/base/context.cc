/*
 * Ends contexts and runs their callbacks. End records the error once and runs queued callbacks one
 * at a time outside the lock. CancelCallback removes its callback, or waits while another thread
 * runs it. A child listens to its parent through a callback that passes the parent's error down. A
 * child whose deadline is earlier than its parent's registers with one process-wide timer thread,
 * and its destructor removes that registration.
 */
#include "base/context.h"

#include <set>
#include <utility>

namespace quillmoor::base {

// Ends contexts whose deadline passed. One thread for the whole process, started on
// first use and never stopped (it sleeps while nothing is due); the object is never
// destroyed, so contexts that outlive static destruction may still unregister.
class DeadlineTimer {
 public:
  static DeadlineTimer& Get() {
    static DeadlineTimer* timer = new DeadlineTimer;
    return *timer;
  }

  // Keys start at 1, so 0 can mean no registration. The notify lets the loop pick up a deadline
  // earlier than the one it is waiting for.
  uint64_t Add(TimePoint when, std::weak_ptr<Context> ctx) {
    std::lock_guard lock(mu_);
    uint64_t key = next_key_++;
    due_.emplace(when, key);
    entries_.emplace(key, Entry{when, std::move(ctx)});
    if (!started_) {
      started_ = true;
      std::thread([this] { Loop(); }).detach();
    }
    cv_.notify_one();
    return key;
  }

  void Remove(uint64_t key) {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    due_.erase({it->second.when, key});
    entries_.erase(it);
  }

 private:
  struct Entry {
    TimePoint when;
    std::weak_ptr<Context> ctx;
  };

  void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (due_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto [when, key] = *due_.begin();
      if (Now() < when) {
        cv_.wait_until(lock, when);
        continue;
      }
      // Extracting before unlocking means a concurrent Remove finds nothing. The lock is released
      // for End because its callbacks, or the last reference to ctx dropping as the if ends, may
      // call Remove on this timer.
      due_.erase(due_.begin());
      auto node = entries_.extract(key);
      lock.unlock();
      if (auto ctx = node.mapped().ctx.lock()) ctx->End(ErrTimeout);
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  // Earliest first, with the key telling equal times apart; entries_ maps a key back to its time
  // so Remove can find the pair here.
  std::set<std::pair<TimePoint, uint64_t>> due_;
  std::map<uint64_t, Entry> entries_;
  uint64_t next_key_ = 1;
  bool started_ = false;
};

// --- CancelCallback ---

CancelCallback::CancelCallback(CancelCallback&& o) noexcept
    : ctx_(std::move(o.ctx_)), id_(std::exchange(o.id_, 0)) {}

CancelCallback& CancelCallback::operator=(CancelCallback&& o) noexcept {
  if (this != &o) {
    Stop();
    ctx_ = std::move(o.ctx_);
    id_ = std::exchange(o.id_, 0);
  }
  return *this;
}

bool CancelCallback::Stop() {
  if (!ctx_) return false;
  bool removed = ctx_->Unregister(id_);
  ctx_.reset();
  id_ = 0;
  return removed;
}

// --- Context ---

ContextPtr Context::New() { return std::make_shared<Context>(Private{}, kNoDeadline); }

ContextPtr Context::WithCancel() { return MakeChild(shared_from_this(), deadline_); }

ContextPtr Context::WithDeadline(TimePoint deadline) {
  return MakeChild(shared_from_this(), std::min(deadline, deadline_));
}

ContextPtr Context::MakeChild(const ContextPtr& parent, TimePoint deadline) {
  auto child = std::make_shared<Context>(Private{}, deadline);
  std::weak_ptr<Context> weak = child;
  Context* p = parent.get();  // alive while it runs its own callbacks
  // The child is held weakly, so the parent's callback list keeps no child alive.
  child->parent_link_ = parent->OnCancel([weak, p] {
    auto c = weak.lock();
    if (!c) return;
    Status why = p->Err();
    c->End(why ? ErrCanceled : why.error());
  });
  // Only a deadline earlier than the parent's needs a timer. Otherwise the parent's ending reaches
  // the child through the link: a 60 s child of a 30 ms parent gets 30 ms and no timer.
  if (deadline < parent->deadline_ && !child->Done()) {
    if (Now() >= deadline) {
      child->End(ErrTimeout);
    } else {
      uint64_t key = DeadlineTimer::Get().Add(deadline, weak);
      std::lock_guard lock(child->mu_);
      child->timer_key_ = key;
    }
  }
  return child;
}

Context::~Context() {
  if (timer_key_ != 0) DeadlineTimer::Get().Remove(timer_key_);
}

void Context::End(const Error& why) {
  std::unique_lock lock(mu_);
  if (err_) return;
  err_ = why;
  cv_.notify_all();
  // Callbacks are taken one at a time, so Unregister on another thread either finds its callback
  // still queued or sees running_id_ and waits. Since err_ is already set, new OnCancel calls run
  // their callback themselves.
  while (!callbacks_.empty()) {
    auto node = callbacks_.extract(callbacks_.begin());
    running_id_ = node.key();
    running_thread_ = std::this_thread::get_id();
    lock.unlock();
    node.mapped()();
    node = {};  // whatever the callback captured goes before the lock is taken again
    lock.lock();
    running_id_ = 0;
    cv_.notify_all();
  }
}

bool Context::Unregister(uint64_t id) {
  std::unique_lock lock(mu_);
  auto node = callbacks_.extract(id);
  if (!node.empty()) {
    lock.unlock();  // the captured state is destroyed without the lock
    return true;
  }
  // A callback that stops itself from inside its own run would wait forever, so that thread
  // returns at once.
  if (running_id_ == id && running_thread_ != std::this_thread::get_id()) {
    cv_.wait(lock, [&] { return running_id_ != id; });
  }
  return false;
}

CancelCallback Context::OnCancel(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (!err_) {
      uint64_t id = next_id_++;
      callbacks_.emplace(id, std::move(fn));
      return CancelCallback(shared_from_this(), id);
    }
  }
  fn();
  return {};
}

bool Context::Done() const {
  std::lock_guard lock(mu_);
  return err_.has_value();
}

bool Context::Wait(TimePoint until) const {
  std::unique_lock lock(mu_);
  if (until == kNoDeadline) {
    cv_.wait(lock, [&] { return err_.has_value(); });
    return true;
  }
  return cv_.wait_until(lock, until, [&] { return err_.has_value(); });
}

Status Context::Err() const {
  std::lock_guard lock(mu_);
  if (err_) return Fail(*err_);
  return {};
}

}  // namespace quillmoor::base
