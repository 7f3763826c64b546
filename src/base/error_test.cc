/*
 * Checks that errors compare by identity rather than text, that Wrap keeps that identity, and that
 * Result carries either a value or an error.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace quillmoor::base {
namespace {

const Error kErrA = Error::Fixed("a");
const Error kErrB = Error::Fixed("a");  // same text, different identity

TEST(Error, IdentityNotText) {
  EXPECT_TRUE(kErrA.Is(kErrA));
  EXPECT_FALSE(kErrA.Is(kErrB));
  EXPECT_FALSE(Error("a").Is(kErrA));
  // Ad-hoc errors have id 0, which Is rejects, so even equal texts compare unequal.
  EXPECT_FALSE(Error("a") == Error("a"));
}

TEST(Error, WrapKeepsIdentityAndPrefixesText) {
  const Error wrapped = ErrEOF.Wrap("handshake");
  EXPECT_EQ(wrapped.Text(), "handshake: EOF");
  EXPECT_TRUE(wrapped.Is(ErrEOF));
  EXPECT_EQ(wrapped, ErrEOF);
}

Result<int> Half(int v) {
  // Fail with text makes an ad-hoc error.
  if (v % 2 != 0) return Fail("ímpar");
  return v / 2;
}

TEST(Result, CarriesValueOrError) {
  EXPECT_EQ(*Half(4), 2);
  ASSERT_FALSE(Half(3));
  EXPECT_EQ(Half(3).error().Text(), "ímpar");
}

}  // namespace
}  // namespace quillmoor::base
