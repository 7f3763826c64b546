#pragma once
// DPI arithmetic of the theme. Pure functions, built everywhere.

namespace quillmoor::win {

inline constexpr int kBaseDpi = 96;

// The CreateFontW height for a size in points: -(points × dpi / 72) in whole
// pixels (the character height, hence negative). A dpi of 0 counts as 96.
int FontHeight(int points, int dpi);

// DPI / 96; a dpi of 0 counts as 96.
double ScaleFactor(int dpi);

// A length in device-independent pixels at `scale`, rounded to the nearest pixel.
int Scaled(int dips, double scale);

}  // namespace quillmoor::win
