/*
 * Builds repaint damage: From unions one callback's rectangles, Merge folds pending and incoming
 * damage, and Union underlies both.
 */
#include "session/frame_damage.h"

#include <algorithm>

namespace quillmoor::session {

codec::Rect Union(const codec::Rect& a, const codec::Rect& b) {
  // When both are empty the result is a default Rect, so an empty rectangle placed far away never
  // carries its position forward.
  if (a.Empty()) return b.Empty() ? codec::Rect{} : b;
  if (b.Empty()) return a;
  return {std::min(a.min_x, b.min_x), std::min(a.min_y, b.min_y), std::max(a.max_x, b.max_x),
          std::max(a.max_y, b.max_y)};
}

FrameDamage FrameDamage::From(const std::vector<codec::Rect>& rects, bool resized) {
  FrameDamage d{.resized = resized};
  for (const codec::Rect& r : rects) d.area = Union(d.area, r);
  return d;
}

void FrameDamage::Merge(FrameDamage& pending, FrameDamage incoming) {
  pending.area = Union(pending.area, incoming.area);
  pending.resized = pending.resized || incoming.resized;
}

}  // namespace quillmoor::session
