/*
 * Creates a chain of directories, giving each missing level owner-only permissions.
 */
#include "base/files.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "base/utf8_path.h"

namespace quillmoor::base {

namespace fs = std::filesystem;

Status EnsureDir(const std::string& dir) {
  std::error_code ec;
  fs::path p = PathFromUtf8(dir);
  std::vector<fs::path> missing;
  // Walks up to the first existing ancestor; the break stops at a root, whose parent is itself.
  for (; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // False without ec means the directory already exists, which is accepted.
    if (!fs::create_directory(*it, ec) && ec) {
      return Fail("não foi possível criar " + Utf8OfPath(*it) + ": " + ec.message());
    }
    fs::permissions(*it, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  return {};
}

}  // namespace quillmoor::base
