/*
 * Drives DecideKey and ReleaseAll with fixed virtual-key and scan values, through a table of
 * single events and then through sequences. NoScan makes every lookup fail, so only an event's own
 * scan code counts, while ScanOfA answers only for A.
 */
#include "ui/viewer/key_rules.h"

#include <gtest/gtest.h>

namespace quillmoor::ui {
namespace {

constexpr uint32_t kVkA = 0x41, kVkAlt = 0x12, kVkLWin = 0x5B, kVkTab = 0x09;
constexpr uint32_t kScanA = 0x1E, kScanAlt = 0x38, kScanLWin = 0x5B, kScanTab = 0x0F;

uint32_t NoScan(uint32_t) { return 0; }
uint32_t ScanOfA(uint32_t vk) { return vk == kVkA ? kScanA : 0; }

// Only viewer_in_front is set: no prompt, no moving, and the pointer off the frame.
const KeyPlace kInFront{.viewer_in_front = true};

TEST(KeyRulesTest, WhereTheKeyGoes) {
  const struct {
    const char* what;
    KeyPlace place;
    TypedKey key;
    KeyDecision::Action want;
  } cases[] = {
      {"viewer not in front", {}, {kVkA, kScanA, false, true}, KeyDecision::kPass},
      {"prompt open", {.viewer_in_front = true, .prompt_open = true}, {kVkA, kScanA, false, true},
       KeyDecision::kPass},
      {"no scan code at all", kInFront, {0xFF, 0, false, true}, KeyDecision::kPass},
      {"a letter", kInFront, {kVkA, kScanA, false, true}, KeyDecision::kSend},
      {"the Windows key", kInFront, {kVkLWin, kScanLWin, true, true}, KeyDecision::kSend},
      {"Alt on the frame", {.viewer_in_front = true, .cursor_on_frame = true},
       {kVkAlt, kScanAlt, false, true}, KeyDecision::kPass},
      {"a letter on the frame", {.viewer_in_front = true, .cursor_on_frame = true},
       {kVkA, kScanA, false, true}, KeyDecision::kSend},
      {"while moving", {.viewer_in_front = true, .moving = true}, {kVkA, kScanA, false, true},
       KeyDecision::kPass},
  };
  // Each case gets a fresh state, so no case inherits sets from an earlier one.
  for (const auto& c : cases) {
    KeyState s;
    // In the no-scan-code case, scan 0 and NoScan give a code of 0, which passes.
    EXPECT_EQ(DecideKey(s, c.place, c.key, NoScan).action, c.want) << c.what;
  }
}

TEST(KeyRulesTest, AltTabGoesToTheRemoteAndEveryHeldKeyIsReleasedAfter) {
  KeyState s;
  const KeyDecision alt = DecideKey(s, kInFront, {kVkAlt, kScanAlt, false, true}, NoScan);
  // Both are sent, so pressed now holds 0x0F and 0x38.
  const KeyDecision tab = DecideKey(s, kInFront, {kVkTab, kScanTab, false, true}, NoScan);
  EXPECT_EQ(alt.action, KeyDecision::kSend);
  EXPECT_EQ(tab.code, kScanTab);
  EXPECT_FALSE(tab.released);
  // Tab comes up; Alt is still held on the remote when the window loses the focus.
  EXPECT_TRUE(DecideKey(s, kInFront, {kVkTab, kScanTab, false, false}, NoScan).released);
  // The extended Windows key has id 0x5B|0x10000 = 0x1005B, which sorts after Alt's 0x38 in
  // pressed.
  DecideKey(s, kInFront, {kVkLWin, kScanLWin, true, true}, NoScan);
  const std::vector<KeyDecision> owed = ReleaseAll(s);
  // Tab was already released, so only Alt and the Windows key are owed.
  ASSERT_EQ(owed.size(), 2u);
  EXPECT_EQ(owed[0].code, kScanAlt);
  EXPECT_FALSE(owed[0].extended);
  EXPECT_EQ(owed[1].code, kScanLWin);
  EXPECT_TRUE(owed[1].extended);
  EXPECT_TRUE(owed[0].released && owed[1].released);
  // ReleaseAll cleared pressed, so a second call owes nothing.
  EXPECT_TRUE(ReleaseAll(s).empty());
}

TEST(KeyRulesTest, AltPressedOnTheFrameStaysLocalUpToItsRelease) {
  KeyState s;
  const KeyPlace frame{.viewer_in_front = true, .cursor_on_frame = true};
  // The press on the frame goes into local_down, not pressed.
  EXPECT_EQ(DecideKey(s, frame, {kVkAlt, kScanAlt, false, true}, NoScan).action,
            KeyDecision::kPass);
  // Released over the picture after dragging: still not sent.
  EXPECT_EQ(DecideKey(s, kInFront, {kVkAlt, kScanAlt, false, false}, NoScan).action,
            KeyDecision::kPass);
  EXPECT_TRUE(s.local_down.empty());
  EXPECT_TRUE(ReleaseAll(s).empty());
}

TEST(KeyRulesTest, SwallowedPressesEatTheirReleaseAndAMissingScanCodeIsLookedUp) {
  KeyState s;
  // The id is the bare scan code because the key is not extended.
  s.swallow.insert(kScanA);
  EXPECT_EQ(DecideKey(s, kInFront, {kVkA, kScanA, false, true}, NoScan).action,
            KeyDecision::kEat);
  EXPECT_EQ(DecideKey(s, kInFront, {kVkA, kScanA, false, false}, NoScan).action,
            KeyDecision::kEat);
  // The release removed the id from swallow.
  EXPECT_TRUE(s.swallow.empty());
  // Scan 0 makes DecideKey ask ScanOfA(0x41), which answers 0x1E.
  const KeyDecision looked = DecideKey(s, kInFront, {kVkA, 0, false, true}, ScanOfA);
  EXPECT_EQ(looked.action, KeyDecision::kSend);
  EXPECT_EQ(looked.code, kScanA);
}

}  // namespace
}  // namespace quillmoor::ui
