/*
 * Tests the synthetic Scene and capturer against the Scene's own pictures. Redrawing the reported
 * changes must reproduce the later picture, and a still capturer must report no new frame. The
 * host's clipboard and input recorder must keep what they were given.
 */
#include "platform/synthetic/synthetic.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quillmoor::platform::synthetic {
namespace {

using namespace std::chrono_literals;

// Byte-for-byte equality; it is false at once when the sizes differ.
bool SamePixels(base::ByteSpan a, base::ByteSpan b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

TEST(Scene, RedrawingTheChangesGivesTheNextPicture) {
  const Scene scene(640, 360, {});
  // The pairs cover one tick, a span of many ticks, and 29 to 30, where the caret blinks.
  for (const auto& [a, b] : {std::pair<uint64_t, uint64_t>{0, 1}, {5, 40}, {29, 30}, {100, 101}}) {
    base::Bytes pix = scene.Picture(a);
    const auto changes = scene.Changes(a, b);
    EXPECT_FALSE(changes.empty());
    for (const auto& r : changes) scene.Render(b, r, pix);
    EXPECT_TRUE(SamePixels(pix, scene.Picture(b))) << a << "->" << b;
  }
}

TEST(Scene, StillSceneChangesOnlyWithTheCaret) {
  // With animation off only the caret changes: nothing from 0 to 29, one area from 29 to 30, and
  // nothing at all once the caret is off too.
  const Scene still(320, 200, {.animate = false, .caret = true});
  EXPECT_TRUE(still.Changes(0, 29).empty());
  EXPECT_EQ(still.Changes(29, 30).size(), 1u);
  const Scene frozen(320, 200, {.animate = false, .caret = false});
  EXPECT_TRUE(frozen.Changes(0, 1000).empty());
  EXPECT_TRUE(SamePixels(frozen.Picture(0), frozen.Picture(1000)));
}

// Two small screens with the caret off, so a still scene never changes after its first picture.
SyntheticOptions Small(bool animate) {
  SyntheticOptions o;
  o.scene = {.animate = animate, .caret = false};
  o.screens = {{0, 0, 0, 320, 200, true, ""}, {1, 320, 0, 160, 100, false, ""}};
  return o;
}

TEST(SyntheticCapturer, FirstFrameWholeThenNothingWhenStill) {
  auto cap = NewSyntheticCapturer(Small(false));
  auto first = cap->Capture(100ms);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_FALSE(first->Dirty.has_value());
  EXPECT_EQ(first->W, 320);
  EXPECT_EQ(first->Stride, 320 * 4);
  EXPECT_TRUE(SamePixels(first->Pix, Scene(320, 200, {false, false}).Picture(0)));
  // Nothing changes in a still scene, so the 50 ms wait runs out with ErrNoNewFrame.
  auto second = cap->Capture(50ms);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().Is(ErrNoNewFrame));
}

TEST(SyntheticCapturer, AnimatedFramesCarryDirtyAreas) {
  auto cap = NewSyntheticCapturer(Small(true));
  ASSERT_TRUE(cap->Capture(100ms));
  // In an animated scene, each later capture brings a non-empty dirty list within 200 ms.
  for (int i = 0; i < 3; ++i) {
    auto f = cap->Capture(200ms);
    ASSERT_TRUE(f) << f.error().Text();
    ASSERT_TRUE(f->Dirty.has_value());
    EXPECT_FALSE(f->Dirty->empty());
  }
}

TEST(SyntheticCapturer, SelectSwitchesScreensAndRejectsUnknown) {
  auto cap = NewSyntheticCapturer(Small(false));
  ASSERT_TRUE(cap->Select(1));
  EXPECT_EQ(cap->Current().W, 160);
  auto f = cap->Capture(100ms);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->W, 160);
  // Select resets the capturer, so the first frame on the new screen is whole.
  EXPECT_FALSE(f->Dirty.has_value());
  EXPECT_FALSE(cap->Select(2));
  EXPECT_FALSE(cap->Select(-1));
  const CursorState c = cap->Cursor();
  EXPECT_TRUE(c.Visible);
  EXPECT_GE(c.X, 0);
  EXPECT_LT(c.X, 160);
  // After Close, Capture fails with ErrCaptureLost.
  cap->Close();
  EXPECT_TRUE(cap->Capture(10ms).error().Is(ErrCaptureLost));
}

TEST(SyntheticHost, ClipboardSequenceAndInputRecording) {
  Host h = NewSyntheticHost();
  ASSERT_TRUE(h.NewCapturer);
  const uint32_t seq = h.Clipboard->Seq();
  ASSERT_TRUE(h.Clipboard->SetText("olá"));
  EXPECT_NE(h.Clipboard->Seq(), seq);
  EXPECT_EQ(*h.Clipboard->Text(), "olá");
  ASSERT_TRUE(h.Clipboard->SetFiles({"/tmp/a"}));
  EXPECT_TRUE(h.Clipboard->HasFiles());
  EXPECT_EQ(*h.Clipboard->Text(), "");

  // The recorder keeps coordinates as given, 65535 included, and takes the screen index from the
  // Screen passed.
  h.Input->MouseMove(h.Screens()[1], 65535, 0);
  h.Input->Key(0x1C, true, false);
  auto* rec = dynamic_cast<RecordingInput*>(h.Input.get());
  ASSERT_NE(rec, nullptr);
  const auto events = rec->Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, InputEvent::Kind::kMove);
  EXPECT_EQ(events[0].screen, 1);
  EXPECT_EQ(events[0].x, 65535);
  EXPECT_EQ(events[1].code, 0x1C);
  EXPECT_TRUE(events[1].extended);
}

}  // namespace
}  // namespace quillmoor::platform::synthetic
