#include "kcp/sn_set.h"

#include <gtest/gtest.h>

#include <set>

#include "kcp/link_sim.h"

namespace quillmoor::kcp {
namespace {

// Random inserts and erases, checked against std::set.
TEST(SnSet, MatchesReferenceSetUnderChurn) {
  SnSet s;
  std::set<uint32_t> ref;
  sim::Rng rng(7);
  for (int i = 0; i < 50000; ++i) {
    // Small range so that collisions, erasures in probe runs and wrap all happen.
    const uint32_t sn = 0xFFFFFF00u + rng.Below(600);
    if (rng.Below(3) == 0) {
      EXPECT_EQ(s.Erase(sn), ref.erase(sn) == 1);
    } else {
      EXPECT_EQ(s.Insert(sn), ref.insert(sn).second);
    }
    ASSERT_EQ(s.Size(), ref.size());
  }
  for (uint32_t d = 0; d < 600; ++d) {
    EXPECT_EQ(s.Has(0xFFFFFF00u + d), ref.count(0xFFFFFF00u + d) == 1) << d;
  }
  s.Clear();
  EXPECT_EQ(s.Size(), 0u);
  EXPECT_FALSE(s.Has(*ref.begin()));
}

}  // namespace
}  // namespace quillmoor::kcp
