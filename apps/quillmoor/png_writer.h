#pragma once
// The PNG writer lives in the codec library; the command's files use it under
// their own namespace.

#include "codec/png_writer.h"

namespace quillmoor::cli {

using codec::EncodePng;
using codec::WritePng;

}  // namespace quillmoor::cli
