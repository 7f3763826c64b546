#pragma once
// RingBuffer: the growable FIFO behind the engine's send queue, send buffer and
// receive queue.
//
// Elements live in one array between `head` and `tail`; one slot always stays
// free, so the buffer is full when (tail + 1) % size == head. Pushing into a full
// buffer grows it (to 8 slots when smaller than 8, by about a tenth beyond 1,023
// slots, else double) and never shrinks it. Removing an element resets its slot to
// T{}, so owned resources are released at once.
//
// Not thread-safe; the owning engine serializes every call.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace quillmoor::kcp {

template <typename T>
class RingBuffer {
 public:
  // Room for `room` elements before the first growth.
  explicit RingBuffer(size_t room = 0) : elements_(room + 1) {}

  size_t Len() const { return (tail_ + elements_.size() - head_) % elements_.size(); }
  bool IsEmpty() const { return head_ == tail_; }
  bool IsFull() const { return (tail_ + 1) % elements_.size() == head_; }
  // Elements the buffer holds before it must grow.
  size_t MaxLen() const { return elements_.size() - 1; }

  void Push(T v) {
    if (IsFull()) Grow();
    elements_[tail_] = std::move(v);
    tail_ = (tail_ + 1) % elements_.size();
  }

  // Removes and returns the head element; nullopt when empty.
  std::optional<T> Pop() {
    if (IsEmpty()) return std::nullopt;
    std::optional<T> v(std::move(elements_[head_]));
    elements_[head_] = T{};
    head_ = (head_ + 1) % elements_.size();
    return v;
  }

  // The i-th element from the head (i < Len()).
  T& At(size_t i) { return elements_[(head_ + i) % elements_.size()]; }
  const T& At(size_t i) const { return elements_[(head_ + i) % elements_.size()]; }
  T& Front() { return At(0); }
  T& Back() { return At(Len() - 1); }

  // Drops up to n elements from the head; returns how many were dropped.
  size_t Discard(size_t n) {
    const size_t count = std::min(n, Len());
    for (size_t i = 0; i < count; ++i) {
      elements_[head_] = T{};
      head_ = (head_ + 1) % elements_.size();
    }
    if (head_ == tail_) head_ = tail_ = 0;
    return count;
  }

  void Clear() { Discard(Len()); }

  // Calls fn(element) from the head until it returns false.
  template <typename Fn>
  void ForEach(Fn&& fn) {
    for (size_t i = 0, n = Len(); i < n; ++i) {
      if (!fn(At(i))) return;
    }
  }
  template <typename Fn>
  void ForEach(Fn&& fn) const {
    for (size_t i = 0, n = Len(); i < n; ++i) {
      if (!fn(At(i))) return;
    }
  }

 private:
  void Grow() {
    const size_t size = elements_.size();
    size_t next = size < 8 ? 8 : size > 1023 ? size + (size + 9) / 10 : size * 2;
    std::vector<T> grown(next);
    const size_t n = Len();
    for (size_t i = 0; i < n; ++i) grown[i] = std::move(At(i));
    elements_ = std::move(grown);
    head_ = 0;
    tail_ = n;
  }

  std::vector<T> elements_;
  size_t head_ = 0;
  size_t tail_ = 0;
};

}  // namespace quillmoor::kcp
