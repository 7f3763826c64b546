/*
 * Checks that only the three "not supported" HRESULTs get the long wait, across a spread of other
 * failures and 0, and that the default intervals are 5 s and 5 min.
 */
#include "platform/win_dup_retry.h"

#include <gtest/gtest.h>

namespace quillmoor::platform {
namespace {

using std::chrono::milliseconds;

TEST(DuplicationRetryTest, OnlyNotSupportedFailuresWaitTheLongInterval) {
  const DuplicationRetryIntervals iv{milliseconds(5000), milliseconds(300000)};
  struct Case {
    uint32_t hr;
    const char* what;
    bool unsupported;
  } cases[] = {
      {0x80004001, "E_NOTIMPL (Wine)", true},
      {0x80004002, "E_NOINTERFACE (no IDXGIOutput1)", true},
      {0x887A0004, "DXGI_ERROR_UNSUPPORTED", true},
      {0, "no matching output, rotated monitor", false},
      {0x80070005, "E_ACCESSDENIED (secure desktop)", false},
      {0x887A0022, "DXGI_ERROR_NOT_CURRENTLY_AVAILABLE (duplicated elsewhere)", false},
      {0x887A0026, "DXGI_ERROR_ACCESS_LOST", false},
      {0x887A0001, "DXGI_ERROR_INVALID_CALL", false},
      {0x887A0005, "DXGI_ERROR_DEVICE_REMOVED", false},
      {0x887A002B, "DXGI_ERROR_SESSION_DISCONNECTED", false},
      {0x8007000E, "E_OUTOFMEMORY", false},
      {0x80004005, "E_FAIL", false},
  };
  for (const Case& c : cases) {
    // Labels each check with the failure's name so a mismatch says which case broke.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DuplicationUnsupported(c.hr), c.unsupported);
    EXPECT_EQ(DuplicationRetryDelay(c.hr, iv),
              c.unsupported ? milliseconds(300000) : milliseconds(5000));
  }
}

TEST(DuplicationRetryTest, DefaultsRetryInFiveSecondsAndBackOffToFiveMinutes) {
  // Default-built, so this checks the field defaults themselves.
  const DuplicationRetryIntervals iv;
  EXPECT_EQ(DuplicationRetryDelay(0x887A0022, iv), milliseconds(5000));
  EXPECT_EQ(DuplicationRetryDelay(0x80004001, iv), milliseconds(300000));
}

}  // namespace
}  // namespace quillmoor::platform
