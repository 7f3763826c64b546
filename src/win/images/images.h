#pragma once
// The PNG files of src/win/images, turned into byte arrays at build time
// (cmake/EmbedFile.cmake). Redraw them with scripts/make-images.

#include <cstdint>
#include <span>

namespace quillmoor::win::images {

std::span<const std::uint8_t> DefaultLogoPng();
std::span<const std::uint8_t> BrandLogoPng();
std::span<const std::uint8_t> BrandMarkPng();

}  // namespace quillmoor::win::images
