#include "session/frame_damage.h"

#include <gtest/gtest.h>

#include "base/coalescer.h"
#include "base/testing/invoke_queue.h"

namespace quillmoor::session {
namespace {

using codec::Rect;

TEST(FrameDamageTest, UnionIgnoresEmptyRectangles) {
  struct Case {
    Rect a, b, want;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, {20, 5, 30, 40}, {0, 0, 30, 40}},
      {{5, 5, 6, 6}, {0, 0, 100, 100}, {0, 0, 100, 100}},
      {{}, {3, 4, 5, 6}, {3, 4, 5, 6}},
      // Empty but placed far away: must not stretch the union to the origin or to it.
      {{50, 50, 50, 90}, {3, 4, 5, 6}, {3, 4, 5, 6}},
      {{3, 4, 5, 6}, {0, 0, 0, 0}, {3, 4, 5, 6}},
      {{}, {7, 7, 7, 7}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Union(c.a, c.b), c.want);
    EXPECT_EQ(Union(c.b, c.a), c.want);
  }
}

// A burst of frame callbacks between two UI runs: one repaint of the union, and a
// size change anywhere in the burst repaints everything.
TEST(FrameDamageTest, ABurstOfFramesIsOneRepaint) {
  base::testing::InvokeQueue ui;
  std::vector<FrameDamage> repaints;
  base::Coalescer<FrameDamage> frames(ui.Invoke(), FrameDamage::Merge,
                                      [&](FrameDamage d) { repaints.push_back(d); });
  auto on_frame = frames.Poster();
  on_frame(FrameDamage::From({{0, 0, 64, 64}, {128, 0, 192, 64}}, false));
  on_frame(FrameDamage::From({{64, 640, 128, 704}}, false));
  ui.Pump();
  on_frame(FrameDamage::From({}, true));
  on_frame(FrameDamage::From({{0, 0, 64, 64}}, false));
  ui.Pump();
  ASSERT_EQ(repaints.size(), 2u);
  EXPECT_EQ(repaints[0].area, (Rect{0, 0, 192, 704}));
  EXPECT_FALSE(repaints[0].resized);
  EXPECT_TRUE(repaints[1].resized);
  // Only empty rectangles: nothing to repaint, unless the size changed.
  EXPECT_TRUE(FrameDamage::From({{5, 5, 5, 9}}, false).Empty());
  EXPECT_FALSE(FrameDamage::From({}, true).Empty());
}

}  // namespace
}  // namespace quillmoor::session
