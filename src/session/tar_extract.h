#pragma once
// ExtractTar: unpacks a tar stream into a destination folder.
//
// Every top-level element of the archive gets, on first sight, a free name in the
// destination (UniquePath of its SafeName), so an upload never merges into or
// overwrites what exists; deeper elements pass through SafeName. Names that climb
// out, are absolute or name a drive or share stop the extraction with
// ErrBadArchivePath; links, devices and other types are skipped. What was
// extracted before an error stays. Blocks on `src`.

#include <filesystem>

#include "base/error.h"
#include "base/stream.h"

namespace quillmoor::session {

// Returns destination/<free name of the first entry's top-level element> (empty
// for an archive without entries).
base::Result<std::filesystem::path> ExtractTar(base::Stream& src,
                                               const std::filesystem::path& dest);

}  // namespace quillmoor::session
