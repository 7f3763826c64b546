#pragma once
// Chan<T>: a bounded, closeable queue between threads.
//
// - Send blocks while the queue is full; TrySend never blocks ("offer": it fails
//   when the queue is full or closed, and then leaves an rvalue argument untouched).
// - Recv blocks while the queue is empty; after Close it still returns the queued
//   values, then ErrClosed.
// - Close is idempotent and wakes every blocked Send (ErrClosed) and Recv.
// - The blocking calls take an optional deadline (ErrTimeout) and an optional
//   Context (its error when it ends first).
// All methods are thread-safe; any number of senders and receivers may block at once.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"

namespace quillmoor::base {

template <typename T>
class Chan {
 public:
  // `capacity` values fit before Send blocks; 0 is taken as 1.
  explicit Chan(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}
  Chan(const Chan&) = delete;
  Chan& operator=(const Chan&) = delete;

  Status Send(T v, TimePoint deadline = kNoDeadline, Context* ctx = nullptr) {
    CancelCallback wake = WakeOnCancel(ctx);
    std::unique_lock lock(mu_);
    auto can_go = [&] { return closed_ || q_.size() < capacity_ || Ended(ctx); };
    if (!WaitFor(lock, not_full_, deadline, can_go)) return Fail(ErrTimeout);
    if (closed_) return Fail(ErrClosed);
    if (q_.size() >= capacity_) return CtxError(ctx);
    q_.push_back(std::move(v));
    not_empty_.notify_one();
    return {};
  }

  template <typename U>
  bool TrySend(U&& v) {
    std::lock_guard lock(mu_);
    if (closed_ || q_.size() >= capacity_) return false;
    q_.emplace_back(std::forward<U>(v));
    not_empty_.notify_one();
    return true;
  }

  Result<T> Recv(TimePoint deadline = kNoDeadline, Context* ctx = nullptr) {
    CancelCallback wake = WakeOnCancel(ctx);
    std::unique_lock lock(mu_);
    auto can_go = [&] { return closed_ || !q_.empty() || Ended(ctx); };
    if (!WaitFor(lock, not_empty_, deadline, can_go)) return Fail(ErrTimeout);
    if (q_.empty()) return closed_ ? Fail(ErrClosed) : Fail(CtxError(ctx).error());
    T v = std::move(q_.front());
    q_.pop_front();
    not_full_.notify_one();
    return v;
  }

  std::optional<T> TryRecv() {
    std::lock_guard lock(mu_);
    if (q_.empty()) return std::nullopt;
    T v = std::move(q_.front());
    q_.pop_front();
    not_full_.notify_one();
    return v;
  }

  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    not_full_.notify_all();
    not_empty_.notify_all();
  }

  bool Closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }
  size_t Size() const {
    std::lock_guard lock(mu_);
    return q_.size();
  }
  size_t Capacity() const { return capacity_; }

 private:
  static bool Ended(Context* ctx) { return ctx != nullptr && ctx->Done(); }
  static Status CtxError(Context* ctx) { return ctx != nullptr ? ctx->Err() : Status{}; }

  CancelCallback WakeOnCancel(Context* ctx) {
    if (ctx == nullptr) return {};
    return ctx->OnCancel([this] {
      std::lock_guard lock(mu_);
      not_full_.notify_all();
      not_empty_.notify_all();
    });
  }

  template <typename Pred>
  static bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                      TimePoint deadline, Pred pred) {
    if (deadline == kNoDeadline) {
      cv.wait(lock, pred);
      return true;
    }
    return cv.wait_until(lock, deadline, pred);
  }

  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::deque<T> q_;
  bool closed_ = false;
};

}  // namespace quillmoor::base
