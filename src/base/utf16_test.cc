/*
 * Checks both UTF-16 conversions on valid text, on malformed input in each direction, and the
 * zero-terminated length and NUL helpers.
 */
#include "base/utf16.h"

#include <gtest/gtest.h>

namespace quillmoor::base {
namespace {

TEST(Utf16Test, RoundTripsNonAscii) {
  const std::string text = "ação ü € 𝄞 日本";
  const std::u16string u = Utf8ToUtf16(text);
  EXPECT_EQ(u, u"ação ü € 𝄞 日本");
  // The round trip must give back the original bytes, including a code point that needs a
  // surrogate pair.
  EXPECT_EQ(Utf16ToUtf8(u), text);
}

TEST(Utf16Test, UnpairedSurrogatesBecomeReplacement) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {std::u16string{u'a', char16_t(0xD800), u'b'}, "a\xEF\xBF\xBD" "b"},   // lone high
      {std::u16string{char16_t(0xDC00), u'x'}, "\xEF\xBF\xBDx"},             // lone low
      {std::u16string{u'x', char16_t(0xD83D)}, "x\xEF\xBF\xBD"},             // high at end
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::u16string{char16_t(0xD834), char16_t(0xDD1E)}, "𝄞"},           // a real pair
  };
  // Each lone surrogate becomes one replacement; only the last case is a valid pair.
  for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(c.in), c.out);
}

TEST(Utf16Test, MalformedUtf8BecomesReplacement) {
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  // The lead byte asks for two bytes but only one is there.
  EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\uFFFD");                 // cut short
  // The lead byte decodes to a value below its length's minimum and is rejected, then the lone
  // continuation byte is rejected too, giving two replacements.
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");        // overlong
  // The decoded value falls in the surrogate range; each of the three bytes is then rejected in
  // turn.
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
}

TEST(Utf16Test, LengthStopsAtZeroOrCap) {
  const char16_t units[] = {u'a', u'b', u'c', 0, u'd'};
  EXPECT_EQ(Utf16Length(units, 5), 3u);
  // The cap of 2 stops the count before the zero unit is reached.
  EXPECT_EQ(Utf16Length(units, 2), 2u);
  EXPECT_TRUE(ContainsNul(std::string("a\0b", 3)));
  EXPECT_FALSE(ContainsNul("ab"));
}

}  // namespace
}  // namespace quillmoor::base
