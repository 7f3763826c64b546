#include "base/clean_text.h"

#include <gtest/gtest.h>

namespace quillmoor::base {
namespace {

TEST(CleanTextTest, RemovesControlsAndRepairsUtf8) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"Recepção 2", "Recepção 2"},
      {"PC\x1b[2J\x1b[31mX\r\n", "PC[2J[31mX"},
      {"a\x7f" "b\xc2\x85" "c", "abc"},                     // DEL and the C1 NEL
      {"evil\xe2\x80\xaegnp.exe", "evilgnp.exe"},           // right-to-left override
      {"bad\xff" "byte", "bad\xef\xbf\xbd" "byte"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},             // overlong '/'
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
      {"cut\xe2\x82", "cut\xef\xbf\xbd\xef\xbf\xbd"},       // sequence cut short
  };
  for (const auto& c : cases) EXPECT_EQ(CleanText(c.in, 100), c.out) << c.in;
}

TEST(CleanTextTest, CutsOnCharacterBoundaryWithinBudget) {
  EXPECT_EQ(CleanText("abcdef", 6), "abcdef");
  EXPECT_EQ(CleanText("abcdefg", 6), "abc\xe2\x80\xa6");
  // "ééé" is six bytes: cutting to 6 keeps it, to 5 keeps one é and the mark.
  EXPECT_EQ(CleanText("ééé", 6), "ééé");
  EXPECT_EQ(CleanText("éééé", 6), "é\xe2\x80\xa6");
  EXPECT_EQ(CleanText("abc", 2), "");
  const std::string huge(1 << 20, 'x');
  EXPECT_LE(CleanText(huge, 64).size(), 64u);
}

}  // namespace
}  // namespace quillmoor::base
