/*
 * Checks the byte codings against fixed expected text: Base64 round trips and rejects malformed
 * input, hex decoding accepts either case, and the load/store helpers place bytes in the stated
 * order.
 */
#include "base/bytes.h"

#include <gtest/gtest.h>

namespace quillmoor::base {
namespace {

TEST(Base64, RoundTripsAndMatchesKnownText) {
  struct Case {
    std::string plain, text;
  };
  for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                        Case{"foob", "Zm9vYg=="}, Case{"fooba", "Zm9vYmE="},
                        Case{"foobar", "Zm9vYmFy"}}) {
    EXPECT_EQ(Base64Encode(AsBytes(c.plain)), c.text);
    Bytes out;
    ASSERT_TRUE(Base64Decode(c.text, out)) << c.text;
    EXPECT_EQ(AsChars(out), c.plain);
  }
}

TEST(Base64, RejectsMalformedText) {
  Bytes out;
  // Each breaks a different rule: length not a multiple of four, '=' where a digit is needed, a
  // last digit whose padded-away bits are not zero, a character outside the alphabet, and padding
  // before the end.
  for (std::string_view bad : {"Zg", "Zg=", "Z===", "Zh==", "Zm9v!A==", " Zg==", "Zg==Zg=="}) {
    EXPECT_FALSE(Base64Decode(bad, out)) << bad;
  }
}

TEST(Hex, RoundTripAndErrors) {
  const Bytes data{0x00, 0x7f, 0xab, 0xff};
  EXPECT_EQ(HexEncode(data), "007fabff");
  Bytes out;
  ASSERT_TRUE(HexDecode("007FabfF", out));
  EXPECT_EQ(out, data);
  EXPECT_FALSE(HexDecode("abc", out));
  EXPECT_FALSE(HexDecode("zz", out));
}

TEST(ByteOrder, BigAndLittleEndian) {
  uint8_t b[8];
  StoreBE32(b, 0x01020304);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[3], 4);
  EXPECT_EQ(LoadBE32(b), 0x01020304u);
  StoreLE16(b, 0xBEEF);
  EXPECT_EQ(b[0], 0xEF);
  EXPECT_EQ(LoadLE16(b), 0xBEEF);
  StoreBE64(b, 0x0102030405060708ull);
  EXPECT_EQ(b[7], 8);
  EXPECT_EQ(LoadBE64(b), 0x0102030405060708ull);
}

}  // namespace
}  // namespace quillmoor::base
