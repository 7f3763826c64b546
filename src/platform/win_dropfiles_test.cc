/*
 * Checks the byte layout of the drop blocks field by field, reading the little-endian values back
 * by hand.
 */
#include "platform/win_dropfiles.h"

#include <gtest/gtest.h>

namespace quillmoor::platform {
namespace {

uint32_t LE32(const base::Bytes& b, std::size_t at) {
  // The top byte is widened to uint32_t before the shift, since a byte promoted to int and shifted
  // by 24 can pass the int range.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(DropFilesTest, TwoPathsEachWithZeroUnitThenFinalZero) {
  auto block = DropFilesBlock({"C:\\a.txt", "D:\\ç"});
  ASSERT_TRUE(block);
  const base::Bytes& b = *block;
  EXPECT_EQ(LE32(b, 0), 20u);
  EXPECT_EQ(LE32(b, 4), 0u);
  EXPECT_EQ(LE32(b, 8), 0u);
  EXPECT_EQ(LE32(b, 12), 0u);
  EXPECT_EQ(LE32(b, 16), 1u);
  const std::u16string want = std::u16string(u"C:\\a.txt") + u'\0' + u"D:\\ç" + u'\0' + u'\0';
  // The two paths are 8 and 4 units, plus three zero units: 15 units, so 50 bytes.
  ASSERT_EQ(b.size(), 20 + 2 * want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(b[20 + 2 * i] | b[21 + 2 * i] << 8, want[i]) << "unit " << i;
  }
}

TEST(DropFilesTest, EmptyListIsHeaderAndOneZeroUnit) {
  auto block = DropFilesBlock({});
  ASSERT_TRUE(block);
  EXPECT_EQ(block->size(), 22u);
  EXPECT_EQ((*block)[20], 0);
  EXPECT_EQ((*block)[21], 0);
}

TEST(DropFilesTest, PathWithNulIsRefused) {
  // The explicit length 8 keeps the embedded NUL, where a plain literal would end the string
  // there.
  auto block = DropFilesBlock({"ok", std::string("bad\0path", 8)});
  ASSERT_FALSE(block);
  EXPECT_TRUE(block.error().Is(ErrInvalidArgument));
}

TEST(DropFilesTest, DropEffectIsCopy) {
  EXPECT_EQ(DropEffectCopyBlock(), (base::Bytes{1, 0, 0, 0}));
}

}  // namespace
}  // namespace quillmoor::platform
