#include "win/metrics.h"

#include <cmath>

namespace quillmoor::win {
namespace {

int EffectiveDpi(int dpi) { return dpi == 0 ? kBaseDpi : dpi; }

}  // namespace

int FontHeight(int points, int dpi) { return -(points * EffectiveDpi(dpi) / 72); }

double ScaleFactor(int dpi) { return static_cast<double>(EffectiveDpi(dpi)) / kBaseDpi; }

int Scaled(int dips, double scale) { return static_cast<int>(std::lround(dips * scale)); }

}  // namespace quillmoor::win
