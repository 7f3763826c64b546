/*
 * Tests copyUTF16 against a 128-unit array, the size of the tray tip field, reading back each
 * result up to its first zero.
 */
#include "win/text_copy.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

namespace quillmoor::win {
namespace {

// Stops at the first zero, so only what copyUTF16 terminated counts.
std::u16string Held(const std::array<char16_t, 128>& tip) { return std::u16string(tip.data()); }

TEST(CopyUtf16Test, TipIsCutTo127UnitsAndTerminated) {
  std::array<char16_t, 128> tip;
  // With no zero already present, Held only ends where copyUTF16 wrote its terminator.
  tip.fill(u'#');
  copyUTF16(tip, std::string(200, 'a'));
  EXPECT_EQ(Held(tip), std::u16string(127, u'a'));
  EXPECT_EQ(tip[127], 0);

  // The shorter second text overwrites the first, and its own terminator hides the earlier 'a's
  // left behind it.
  copyUTF16(tip, "Quillmoor - ação");
  EXPECT_EQ(Held(tip), u"Quillmoor - ação");
}

TEST(CopyUtf16Test, CutNeverLeavesHalfASurrogatePair) {
  std::array<char16_t, 128> tip;
  // 126 units, then a character of two units: only one unit would fit.
  copyUTF16(tip, std::string(126, 'a') + "\xF0\x9D\x84\x9E");
  // 128 units would need 129 slots, and the high half alone would land last, so both halves are
  // dropped.
  EXPECT_EQ(Held(tip), std::u16string(126, u'a'));
  // 125 units: the pair fits whole.
  copyUTF16(tip, std::string(125, 'a') + "\xF0\x9D\x84\x9E");
  EXPECT_EQ(Held(tip).size(), 127u);
  // The 125 'a's fill indexes 0 to 124 and the pair fills 125 and 126; this checks the pair's
  // second unit at 126.
  EXPECT_EQ(tip[126], 0xDD1E);
}

TEST(CopyUtf16Test, OneSlotHoldsOnlyTheTerminator) {
  std::array<char16_t, 1> one{u'x'};
  copyUTF16(one, "abc");
  // With one slot the room is dst.size() − 1 = 0 units, so only the zero is written.
  EXPECT_EQ(one[0], 0);
}

}  // namespace
}  // namespace quillmoor::win
