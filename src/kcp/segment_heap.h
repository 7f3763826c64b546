#pragma once
// segmentHeap: received segments ahead of rcv_nxt, as a min-heap by sequence
// number (wrap-around order) with `marks`, the set of sequence numbers it holds,
// so that duplicates are recognized without a search.
//
// Not thread-safe; the owning engine serializes every call.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kcp/segment.h"
#include "kcp/sn_set.h"

namespace quillmoor::kcp {

class SegmentHeap {
 public:
  size_t Len() const { return heap_.size(); }
  bool IsEmpty() const { return heap_.empty(); }
  // True when a segment with this sequence number is held.
  bool Has(uint32_t sn) const { return marks_.Has(sn); }

  // Adds a segment and marks its sequence number. The caller checks Has first;
  // a second segment with the same number is not added.
  void Push(Segment seg);
  // The segment with the smallest sequence number (heap not empty).
  const Segment& Top() const { return heap_.front(); }
  // Removes and returns the smallest segment and its mark (heap not empty).
  Segment Pop();
  void Clear();

 private:
  // True when a comes after b (so b sorts first in the min-heap).
  static bool After(const Segment& a, const Segment& b) { return TimeDiff(a.sn, b.sn) > 0; }

  std::vector<Segment> heap_;
  SnSet marks_;
};

}  // namespace quillmoor::kcp
