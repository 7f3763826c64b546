#pragma once
// WriteTar: a folder as a tar stream (POSIX ustar, PAX records where a name, size
// or time does not fit), entry names relative to the folder's parent, in name
// order. Links, devices and entries that cannot be read or opened are skipped.
// Blocks on `out`; a failed write ends the archive early with that error.

#include <filesystem>

#include "base/error.h"
#include "base/stream.h"
#include "session/tar_format.h"

namespace quillmoor::session {

base::Status WriteTar(base::Stream& out, const std::filesystem::path& folder);

// The two zero blocks that end an archive.
base::Status WriteTarEnd(base::Stream& out);

}  // namespace quillmoor::session
