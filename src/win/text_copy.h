#pragma once
// Fixed-size UTF-16 fields of Windows records (the tray tip). Pure, built everywhere.

#include <span>
#include <string_view>

namespace quillmoor::win {

// Writes `text` as UTF-16 into `dst`, cut to dst.size() − 1 units, and a
// terminating zero after it. A cut that would leave the first half of a
// surrogate pair last drops that half too. An empty `dst` is left alone.
void copyUTF16(std::span<char16_t> dst, std::string_view text);

}  // namespace quillmoor::win
