#include "proto/device_id.h"

#include <gtest/gtest.h>

namespace quillmoor::proto {
namespace {

TEST(DeviceID, NormalizeAndFormat) {
  struct Case {
    const char* in;
    const char* normalized;
    const char* formatted;
  };
  const Case cases[] = {
      {"ID: 987-654-321", "987654321", "987 654 321"},
      {"123456789", "123456789", "123 456 789"},
      {" 1 2 3\t4 5 6\n7 8 9 ", "123456789", "123 456 789"},
      {"12345", "12345", "12345"},
      {"1234567890", "1234567890", "1234567890"},
      {"12345678", "12345678", "12345678"},
      {"sem números", "", ""},
      {"", "", ""},
      {"١٢٣٤٥٦٧٨٩", "", ""},              // Arabic-Indic digits are not ASCII digits
      {"１２３456789", "456789", "456789"},  // nor are full-width ones
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeID(c.in), c.normalized) << c.in;
    EXPECT_EQ(FormatID(c.in), c.formatted) << c.in;
  }
}

}  // namespace
}  // namespace quillmoor::proto
