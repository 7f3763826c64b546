/*
 * Checks LookOf for every style against the state flags, and checks the theme's colour packing.
 * Named ButtonState constants cover the normal, pressed, disabled, focused and
 * focused-while-disabled cases. Table-driven tests assert each look's fill, border, ring, text
 * colour and font.
 */
#include "win/button_look.h"

#include <gtest/gtest.h>

namespace quillmoor::win {
namespace {

constexpr ButtonState kNormal{};
constexpr ButtonState kPressed{.pressed = true};
constexpr ButtonState kDisabled{.disabled = true};
constexpr ButtonState kFocused{.focused = true};
// Both flags are set, so this case shows that disabling wins over focus.
constexpr ButtonState kFocusedDisabled{.disabled = true, .focused = true};

// Every primary state keeps radius 8, no border, surface-coloured text and the semibold font; only
// the fill and the ring vary.
TEST(ButtonLookTest, PrimaryFillsByStateAndRingsOnlyEnabledFocus) {
  struct Case {
    ButtonState state;
    Color fill;
    bool ring;
  } cases[] = {
      {kNormal, kAccent, false},
      {kPressed, kAccentPressed, false},
      {kDisabled, kPrimaryDisabled, false},
      {kFocused, kAccent, true},
      {kFocusedDisabled, kPrimaryDisabled, false},
  };
  for (const Case& c : cases) {
    const ButtonLook look = LookOf(btnStyle::kPrimary, c.state);
    ASSERT_TRUE(look.body);
    EXPECT_EQ(look.body->fill, c.fill);
    EXPECT_EQ(look.body->radius, 8);
    EXPECT_FALSE(look.body->border);
    EXPECT_EQ(look.ring.has_value(), c.ring);
    EXPECT_EQ(look.text, kSurface);
    EXPECT_EQ(look.font, FontRole::kSemibold);
  }
  // The ring's geometry is checked once, on the only state that has a ring.
  const ButtonLook focused = LookOf(btnStyle::kPrimary, kFocused);
  EXPECT_EQ(focused.ring->inset, 2);
  EXPECT_EQ(focused.ring->radius, 6);
  EXPECT_EQ(focused.ring->fill, kAccent);
  EXPECT_EQ(focused.ring->border, kFocusRing);
}

// Pressed changes the fill, focus changes the border and disabled changes the text; no secondary
// state has a ring.
TEST(ButtonLookTest, SecondaryBorderFollowsFocusTextFollowsDisabled) {
  struct Case {
    ButtonState state;
    Color fill, border, text;
  } cases[] = {
      {kNormal, kSurface, kBorder, kText},
      {kPressed, kSecondaryPressed, kBorder, kText},
      {kDisabled, kSurface, kBorder, kMuted},
      {kFocused, kSurface, kAccent, kText},
  };
  for (const Case& c : cases) {
    const ButtonLook look = LookOf(btnStyle::kSecondary, c.state);
    ASSERT_TRUE(look.body);
    EXPECT_EQ(look.body->fill, c.fill);
    EXPECT_EQ(look.body->border, c.border);
    EXPECT_EQ(look.text, c.text);
    EXPECT_FALSE(look.ring);
    EXPECT_EQ(look.font, FontRole::kDefault);
  }
}

TEST(ButtonLookTest, IconShowsPlateWhenPressedOrFocused) {
  // At rest the icon has no plate and its text is muted.
  EXPECT_FALSE(LookOf(btnStyle::kIcon, kNormal).body);
  EXPECT_EQ(LookOf(btnStyle::kIcon, kNormal).text, kMuted);
  for (ButtonState s : {kPressed, kFocused}) {
    const ButtonLook look = LookOf(btnStyle::kIcon, s);
    ASSERT_TRUE(look.body);
    EXPECT_EQ(look.body->radius, 6);
    EXPECT_EQ(look.body->fill, kSecondaryPressed);
    EXPECT_FALSE(look.body->border);
    EXPECT_EQ(look.font, FontRole::kGlyph);
  }
  EXPECT_EQ(LookOf(btnStyle::kIcon, kPressed).text, kAccent);
  // Focus alone shows the plate but keeps the text muted; only pressing turns it to the accent.
  EXPECT_EQ(LookOf(btnStyle::kIcon, kFocused).text, kMuted);
}

TEST(ButtonLookTest, LinkIsLeftAlignedTextOnly) {
  // Even when focused, a link gains no shapes.
  const ButtonLook look = LookOf(btnStyle::kLink, kFocused);
  EXPECT_FALSE(look.body);
  EXPECT_FALSE(look.ring);
  EXPECT_TRUE(look.left_aligned);
  EXPECT_EQ(look.text, kAccent);
  EXPECT_EQ(LookOf(btnStyle::kLink, kDisabled).text, kMuted);
  // Left alignment belongs to links alone; this primary look shows the default.
  EXPECT_FALSE(LookOf(btnStyle::kPrimary, kNormal).left_aligned);
}

// Hex turns 0xRRGGBB into a COLORREF, and Red, Green and Blue read the channels back out.
TEST(ThemeColorsTest, HexIsColorref) {
  EXPECT_EQ(kAccent, 0x00757A0Bu);  // #0B7A75 as 0x00BBGGRR
  EXPECT_EQ(Red(kAccent), 0x0B);
  EXPECT_EQ(Green(kAccent), 0x7A);
  EXPECT_EQ(Blue(kAccent), 0x75);
}

}  // namespace
}  // namespace quillmoor::win
