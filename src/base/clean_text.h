#pragma once
// CleanText: makes text that came from outside (a device name, a path label, a
// file name) safe to log or show: control characters are removed, invalid UTF-8
// becomes U+FFFD, and the result is cut to a byte budget on a character boundary.
// Pure function; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmoor::base {

// `text` without C0 and C1 control characters, DEL, or the bidirectional
// overrides and isolates (U+202A..U+202E, U+2066..U+2069) that can make shown text
// read otherwise; each invalid UTF-8 byte replaced by U+FFFD; then, when longer
// than `max_bytes`, cut on a character boundary and ended with "…" so that the
// whole stays within `max_bytes` (at least 3 bytes, the mark's size).
std::string CleanText(std::string_view text, size_t max_bytes);

}  // namespace quillmoor::base
