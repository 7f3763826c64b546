#include "win/open_files_parse.h"

#include "base/utf16.h"

namespace quillmoor::win {
namespace {

// The parts before the first empty one; none when the buffer ends before an empty
// part is seen.
std::vector<std::u16string_view> Parts(std::u16string_view buffer) {
  std::vector<std::u16string_view> parts;
  std::size_t at = 0;
  while (at < buffer.size()) {
    const std::size_t end = buffer.find(u'\0', at);
    if (end == std::u16string_view::npos) return {};  // cut off: no terminator
    if (end == at) return parts;                       // the empty part ends the list
    parts.push_back(buffer.substr(at, end - at));
    at = end + 1;
  }
  return {};
}

}  // namespace

std::vector<std::string> SplitOpenFiles(std::u16string_view buffer) {
  const std::vector<std::u16string_view> parts = Parts(buffer);
  std::vector<std::string> paths;
  if (parts.size() == 1) {
    paths.push_back(base::Utf16ToUtf8(parts[0]));
    return paths;
  }
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::u16string path(parts[0]);
    if (!path.ends_with(u'\\')) path += u'\\';  // a drive root comes with its own
    path += parts[i];
    paths.push_back(base::Utf16ToUtf8(path));
  }
  return paths;
}

}  // namespace quillmoor::win
