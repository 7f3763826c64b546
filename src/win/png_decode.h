#pragma once
// PNG decoding through the Windows Imaging Component. UI thread only (it
// initialises COM on the calling thread the first time).

#include <cstdint>
#include <optional>
#include <span>

#include "win/png_render.h"

namespace quillmoor::win {

// The image in `png` as straight RGBA, or nullopt when it does not decode (or is
// larger than 16,384 pixels a side).
std::optional<Image> DecodePng(std::span<const std::uint8_t> png);

}  // namespace quillmoor::win
