#include "kcp/segment_heap.h"

#include <gtest/gtest.h>

namespace quillmoor::kcp {
namespace {

Segment WithSn(uint32_t sn) {
  Segment s;
  s.sn = sn;
  s.len = sn & 0xFF;
  return s;
}

TEST(SegmentHeap, PopsInWrapAroundOrderAndTracksMarks) {
  SegmentHeap h;
  // Numbers straddling the 32-bit wrap: 0xFFFFFFFE comes before 1.
  for (uint32_t sn : {3u, 0xFFFFFFFEu, 1u, 0u, 0xFFFFFFFFu, 2u}) h.Push(WithSn(sn));
  EXPECT_TRUE(h.Has(0xFFFFFFFEu));
  EXPECT_FALSE(h.Has(4));
  h.Push(WithSn(1));  // a duplicate is not added twice
  EXPECT_EQ(h.Len(), 6u);
  std::vector<uint32_t> order;
  while (!h.IsEmpty()) {
    const uint32_t sn = h.Top().sn;
    EXPECT_EQ(h.Pop().sn, sn);
    EXPECT_FALSE(h.Has(sn));
    order.push_back(sn);
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{0xFFFFFFFEu, 0xFFFFFFFFu, 0, 1, 2, 3}));
}

}  // namespace
}  // namespace quillmoor::kcp
