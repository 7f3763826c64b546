#pragma once
// The file-list block that the Windows clipboard carries under CF_HDROP (the
// system's DROPFILES layout, little-endian) and the "Preferred DropEffect" value.
// Pure functions, built and tested on every platform.

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"

namespace quillmoor::platform {

inline constexpr uint32_t kDropFilesHeaderSize = 20;
inline constexpr uint32_t kDropEffectCopy = 1;

// Header (list offset 20, drop point 0, 0, non-client 0, wide 1), then each path in
// UTF-16LE with a zero unit, then one more zero unit. A path containing a NUL
// character is refused with ErrInvalidArgument.
base::Result<base::Bytes> DropFilesBlock(const std::vector<std::string>& paths);

// The 4-byte little-endian "Preferred DropEffect" block asking for a copy.
base::Bytes DropEffectCopyBlock();

// "argumento inválido": a text handed to the clipboard contains a NUL character.
extern const base::Error ErrInvalidArgument;

}  // namespace quillmoor::platform
