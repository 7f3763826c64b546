#pragma once
// FrameDamage: what a viewer window must repaint after frame updates.
//
// The viewer's frame callback runs once per frame packet on a session task; a window
// repaints on its UI thread. FrameDamage is the value a base::Coalescer carries
// between them: From turns one callback's arguments into damage, Merge folds a
// burst of them into one (the smallest rectangle holding every changed area; a size
// change anywhere in the burst means repainting everything).

#include <vector>

#include "codec/frame.h"

namespace quillmoor::session {

struct FrameDamage {
  codec::Rect area;      // remote pixels; empty when nothing changed
  bool resized = false;  // the picture's size changed: repaint the whole window

  static FrameDamage From(const std::vector<codec::Rect>& rects, bool resized);
  // For base::Coalescer<FrameDamage>.
  static void Merge(FrameDamage& pending, FrameDamage incoming);
  bool Empty() const { return !resized && area.Empty(); }
};

// The smallest rectangle holding both; an empty one adds nothing.
codec::Rect Union(const codec::Rect& a, const codec::Rect& b);

}  // namespace quillmoor::session
