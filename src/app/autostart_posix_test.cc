/*
 * Checks that where no logon-start facility exists, Set and SetOnce fail with the fixed message,
 * Remove does nothing and Enabled stays false.
 */
#include <gtest/gtest.h>

#include "app/autostart.h"

namespace quillmoor::app::autostart {
namespace {

TEST(AutostartPosix, NothingIsRegistered) {
  const char* kWant = "início automático não disponível neste sistema";
  auto set = Set("Quillmoor", "/usr/bin/quillmoor", "--tray");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().Text(), kWant);
  auto once = SetOnce("QuillmoorRetomar", "/usr/bin/quillmoor", "--resume");
  ASSERT_FALSE(once);
  EXPECT_EQ(once.error().Text(), kWant);

  Remove("Quillmoor");
  EXPECT_FALSE(Enabled("Quillmoor"));
}

}  // namespace
}  // namespace quillmoor::app::autostart
