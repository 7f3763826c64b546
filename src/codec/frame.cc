/*
 * Maps quality levels to their wire names and JPEG qualities through two tables indexed by the
 * enum value.
 */
#include "codec/frame.h"

#include <array>

namespace quillmoor::codec {
namespace {
constexpr std::array<std::string_view, 4> kNames = {"speed", "balanced", "high", "lossless"};
constexpr std::array<int, 4> kJpegQuality = {45, 72, 88, 0};

// Any value outside 0 to 3 falls back to slot 1, the "balanced" entries.
size_t Slot(Quality q) {
  const int v = static_cast<int>(q);
  return v >= 0 && v < 4 ? static_cast<size_t>(v) : 1;
}
}  // namespace

std::string_view QualityName(Quality q) { return kNames[Slot(q)]; }

std::optional<Quality> QualityFromName(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<Quality>(i);
  }
  return std::nullopt;
}

int JpegQuality(Quality q) { return kJpegQuality[Slot(q)]; }

}  // namespace quillmoor::codec
