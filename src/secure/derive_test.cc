/*
 * Checks DerivePSK against fixed hex keys, including a case with an empty password and ID. Also
 * checks that changing one character of either input changes the key, while the length stays 32
 * bytes.
 */
#include "secure/derive.h"

#include <gtest/gtest.h>

namespace quillmoor::secure {
namespace {

// Expected keys computed independently (Python's hashlib.pbkdf2_hmac with the
// same salt and iteration count).
TEST(DerivePSKTest, MatchesIndependentComputation) {
  struct Case {
    const char* password;
    const char* id;
    const char* key;
  } cases[] = {
      {"ABCD-EFGH", "123456789", "adaaca397ffafe278036ea68a7c062f3024b1f0be828930adecfa49a01788f35"},
      {"", "", "2607f6aedba11ee176ddaa04f4edf0e141182ddce5bd138582d45c26c63f54dd"},
  };
  for (const auto& c : cases) {
    // The password is streamed to label a failing case; for the empty-input case the label is
    // blank.
    EXPECT_EQ(base::HexEncode(DerivePSK(c.password, c.id)), c.key) << c.password;
  }
}

TEST(DerivePSKTest, IdAndPasswordBothMatter) {
  const base::Bytes k = DerivePSK("ABCD-EFGH", "123456789");
  EXPECT_NE(DerivePSK("ABCD-EFGH", "123456788"), k);
  EXPECT_NE(DerivePSK("ABCD-EFGI", "123456789"), k);
  EXPECT_EQ(k.size(), 32u);
}

}  // namespace
}  // namespace quillmoor::secure
