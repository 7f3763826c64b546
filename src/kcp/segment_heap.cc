/*
 * Keeps received segments as a wrap-around min-heap by sequence number, with the marks kept in
 * step on every push and pop.
 */
#include "kcp/segment_heap.h"

#include <algorithm>

namespace quillmoor::kcp {

void SegmentHeap::Push(Segment seg) {
  // A number already marked leaves the heap unchanged, and the segment passed in is dropped.
  if (!marks_.Insert(seg.sn)) return;
  heap_.push_back(std::move(seg));
  std::push_heap(heap_.begin(), heap_.end(), After);
}

Segment SegmentHeap::Pop() {
  std::pop_heap(heap_.begin(), heap_.end(), After);
  Segment seg = std::move(heap_.back());
  heap_.pop_back();
  marks_.Erase(seg.sn);
  return seg;
}

void SegmentHeap::Clear() {
  heap_.clear();
  marks_.Clear();
}

}  // namespace quillmoor::kcp
