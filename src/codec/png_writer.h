#pragma once
// A small PNG writer for snapshots and test pictures: 8-bit RGB, no interlacing, filter 0, one
// zlib-compressed IDAT chunk.

#include <string>

#include "base/bytes.h"
#include "base/error.h"

namespace quillmoor::codec {

// The PNG file for a picture of `w` × `h` BGRX pixels (rows of 4 × w bytes).
base::Result<base::Bytes> EncodePng(base::ByteSpan bgrx, int w, int h);

// Encodes and writes the file, replacing one that exists.
base::Status WritePng(const std::string& path, base::ByteSpan bgrx, int w, int h);

}  // namespace quillmoor::codec
