#include "kcp/ring_buffer.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillmoor::kcp {
namespace {

std::vector<int> Contents(RingBuffer<int>& r) {
  std::vector<int> out;
  r.ForEach([&](int v) {
    out.push_back(v);
    return true;
  });
  return out;
}

TEST(RingBuffer, KeepsOrderAcrossWrapAndGrowth) {
  RingBuffer<int> r(3);  // 4 slots
  for (int i = 0; i < 3; ++i) r.Push(i);
  EXPECT_TRUE(r.IsFull());
  EXPECT_EQ(*r.Pop(), 0);
  EXPECT_EQ(*r.Pop(), 1);
  r.Push(3);
  r.Push(4);  // wraps around the end of the array
  EXPECT_EQ(Contents(r), (std::vector<int>{2, 3, 4}));
  r.Push(5);  // full: grows to 8 slots, elements copied in order
  EXPECT_EQ(r.MaxLen(), 7u);
  EXPECT_EQ(Contents(r), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(r.Back(), 5);
  EXPECT_EQ(r.Front(), 2);
}

TEST(RingBuffer, GrowthSteps) {
  struct Case {
    size_t room, next_max;
  };
  // Slots = room + 1: below 8 slots grow to 8, up to 1,023 double, beyond add a tenth.
  for (const Case& c : {Case{2, 7}, Case{7, 15}, Case{1022, 2045}, Case{1023, 1024 + 103 - 1}}) {
    RingBuffer<int> r(c.room);
    for (size_t i = 0; i <= c.room; ++i) r.Push(static_cast<int>(i));
    EXPECT_EQ(r.MaxLen(), c.next_max) << c.room;
    EXPECT_EQ(r.Len(), c.room + 1);
    EXPECT_EQ(r.At(c.room), static_cast<int>(c.room));
  }
}

TEST(RingBuffer, DiscardClearsSlotsAndResetsWhenEmpty) {
  RingBuffer<std::shared_ptr<int>> r(4);
  auto p = std::make_shared<int>(7);
  r.Push(p);
  r.Push(p);
  r.Push(p);
  EXPECT_EQ(p.use_count(), 4);
  EXPECT_EQ(r.Discard(2), 2u);
  EXPECT_EQ(p.use_count(), 2);  // the dropped slots released their element
  EXPECT_EQ(r.Discard(5), 1u);
  EXPECT_EQ(p.use_count(), 1);
  EXPECT_TRUE(r.IsEmpty());
  EXPECT_FALSE(r.Pop().has_value());
}

TEST(RingBuffer, ForEachStopsWhenAsked) {
  RingBuffer<int> r(8);
  for (int i = 0; i < 6; ++i) r.Push(i);
  int seen = 0;
  r.ForEach([&](int v) {
    ++seen;
    return v < 2;
  });
  EXPECT_EQ(seen, 3);
}

}  // namespace
}  // namespace quillmoor::kcp
