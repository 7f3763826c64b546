#pragma once
// What an owner-drawn button looks like in each style and state: the shapes and
// colours that drawItem paints. Pure, built everywhere.

#include <optional>

#include "win/theme_colors.h"

namespace quillmoor::win {

enum class btnStyle { kPrimary = 0, kSecondary = 1, kIcon = 2, kLink = 3 };

struct ButtonState {
  bool pressed = false;   // ODS_SELECTED
  bool disabled = false;  // ODS_DISABLED
  bool focused = false;   // ODS_FOCUS
};

// A rounded rectangle inset from the item rectangle; border nullopt = no border.
struct RoundShape {
  int inset = 0;
  int radius = 0;
  Color fill = 0;
  std::optional<Color> border;
};

struct ButtonLook {
  std::optional<RoundShape> body;  // drawn first, over the background
  std::optional<RoundShape> ring;  // drawn over the body
  Color text = 0;
  FontRole font = FontRole::kDefault;
  bool left_aligned = false;  // else centred; always one line, vertically centred
};

ButtonLook LookOf(btnStyle style, ButtonState state);

}  // namespace quillmoor::win
