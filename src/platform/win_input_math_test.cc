#include "platform/win_input_math.h"

#include <gtest/gtest.h>

namespace quillmoor::platform {
namespace {

TEST(AbsoluteTest, Table) {
  const VirtualDesk one{0, 0, 1920, 1080};
  const VirtualDesk two{0, 0, 3840, 1080};
  const Screen first{0, 0, 0, 1920, 1080, true, ""};
  const Screen second{1, 1920, 0, 1920, 1080, false, ""};
  const Screen left{1, -1280, 0, 1280, 1024, false, ""};
  const VirtualDesk with_left{-1280, 0, 3200, 1080};
  struct Case {
    const char* name;
    VirtualDesk desk;
    Screen s;
    uint16_t x, y;
    int ax, ay;
  } cases[] = {
      {"right edge", one, first, 65535, 65535, 65535, 65535},
      {"left edge", one, first, 0, 0, 0, 0},
      {"middle is pixel 959", one, first, 32768, 0, 959 * 65535 / 1919, 0},
      {"second screen origin", two, second, 0, 0, 1920 * 65535 / 3839, 0},
      {"second screen right edge", two, second, 65535, 65535, 65535, 65535},
      {"screen left of origin", with_left, left, 0, 0, 0, 0},
      {"zero-width screen passes through", one, Screen{0, 0, 0, 0, 1080, true, ""}, 123, 456,
       123, 456},
      {"one-pixel desk passes through", VirtualDesk{0, 0, 1, 1}, first, 7, 9, 7, 9},
  };
  for (const Case& c : cases) {
    const auto [ax, ay] = Absolute(c.desk, c.s, c.x, c.y);
    EXPECT_EQ(ax, c.ax) << c.name;
    EXPECT_EQ(ay, c.ay) << c.name;
  }
  EXPECT_EQ(959 * 65535 / 1919, 32750);
  EXPECT_EQ(1920 * 65535 / 3839, 32776);
}

TEST(MouseButtonFlagsTest, Table) {
  struct Case {
    int button;
    bool pressed;
    std::optional<MouseButtonRecord> want;
  } cases[] = {
      {1, true, MouseButtonRecord{0x0002 | 0xC001, 0}},
      {1, false, MouseButtonRecord{0x0004 | 0xC001, 0}},
      {2, true, MouseButtonRecord{0x0008 | 0xC001, 0}},
      {2, false, MouseButtonRecord{0x0010 | 0xC001, 0}},
      {3, true, MouseButtonRecord{0x0020 | 0xC001, 0}},
      {3, false, MouseButtonRecord{0x0040 | 0xC001, 0}},
      {4, true, MouseButtonRecord{0x0080 | 0xC001, 1}},
      {5, false, MouseButtonRecord{0x0100 | 0xC001, 2}},
      {0, true, std::nullopt},
      {6, true, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MouseButtonFlags(c.button, c.pressed), c.want) << "button " << c.button;
  }
}

TEST(KeyFlagsTest, ScanCodeWithExtendedAndRelease) {
  EXPECT_EQ(KeyFlags(false, false), 8u);
  EXPECT_EQ(KeyFlags(true, false), 9u);
  EXPECT_EQ(KeyFlags(false, true), 10u);
  EXPECT_EQ(KeyFlags(true, true), 11u);
}

}  // namespace
}  // namespace quillmoor::platform
