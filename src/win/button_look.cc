/*
 * Maps a button style and its owner-draw state to a ButtonLook and draws nothing itself. LookOf
 * dispatches to one builder per style, and each builder picks fill, border, text colour and font
 * from the pressed, disabled and focused flags. Only the primary style gets a focus ring, and only
 * the icon style uses the glyph font.
 */
#include "win/button_look.h"

namespace quillmoor::win {
namespace {

ButtonLook Primary(ButtonState s) {
  // Disabled is tested before pressed, so a disabled button keeps the disabled fill even while
  // pressed.
  const Color fill = s.disabled ? kPrimaryDisabled : s.pressed ? kAccentPressed : kAccent;
  ButtonLook look{.body = RoundShape{.inset = 0, .radius = 8, .fill = fill, .border = {}},
                  .text = kSurface,
                  .font = FontRole::kSemibold};
  // The ring sits 2 pixels in, with radius 6, and repeats the body's fill inside a focus-ring
  // border; a disabled button gets none even when focused.
  if (s.focused && !s.disabled) {
    look.ring = RoundShape{.inset = 2, .radius = 6, .fill = fill, .border = kFocusRing};
  }
  return look;
}

ButtonLook Secondary(ButtonState s) {
  // Focus shows only in the border, even on a disabled button; disabled shows only in the text
  // colour.
  return {.body = RoundShape{.inset = 0,
                             .radius = 8,
                             .fill = s.pressed ? kSecondaryPressed : kSurface,
                             .border = s.focused ? kAccent : kBorder},
          .text = s.disabled ? kMuted : kText,
          .font = FontRole::kDefault};
}

ButtonLook Icon(ButtonState s) {
  ButtonLook look{.text = s.pressed ? kAccent : kMuted, .font = FontRole::kGlyph};
  // No body at rest: the icon is bare text until it is pressed or focused.
  if (s.pressed || s.focused) {
    look.body = RoundShape{.inset = 0, .radius = 6, .fill = kSecondaryPressed, .border = {}};
  }
  return look;
}

ButtonLook Link(ButtonState s) {
  // No shapes at all; only the text colour changes with state.
  return {.text = s.disabled ? kMuted : kAccent, .font = FontRole::kDefault, .left_aligned = true};
}

}  // namespace

ButtonLook LookOf(btnStyle style, ButtonState state) {
  switch (style) {
    case btnStyle::kPrimary: return Primary(state);
    case btnStyle::kSecondary: return Secondary(state);
    case btnStyle::kIcon: return Icon(state);
    case btnStyle::kLink: return Link(state);
  }
  // Reached only by a style value outside the four enumerators, which is then drawn as a link.
  return Link(state);
}

}  // namespace quillmoor::win
