#pragma once
// The result buffer of the multi-select file-open dialog. Pure, built everywhere.

#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::win {

// The full paths in the dialog's buffer: NUL-separated parts up to the first empty
// part. One part is itself the path; several are a folder followed by names, each
// joined to the folder with "\" (a folder that ends in one, a drive root, gets no
// second). A buffer with no empty part (the selection did not
// fit) or with nothing in it gives an empty list.
std::vector<std::string> SplitOpenFiles(std::u16string_view buffer);

}  // namespace quillmoor::win
