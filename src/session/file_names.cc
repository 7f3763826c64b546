/*
 * Checks and shapes names and paths that come from the peer before the host uses them. SafeName
 * and RemoteBase share LastElement, which treats both slash kinds as separators. UniquePath probes
 * the disk through Exists to pick a free name. ArchiveNameElements resolves tar entry names into
 * elements that cannot reach above the destination, and CleanHostPath normalises a path lexically.
 */
#include "session/file_names.h"

#include <system_error>

#include "session/file_io.h"

namespace quillmoor::session {

namespace fs = std::filesystem;

const base::Error ErrBadArchivePath = base::Error::Fixed("caminho inválido no pacote");
const base::Error ErrBadPath = base::Error::Fixed("caminho inválido");

namespace {

bool IsSep(char c) { return c == '/' || c == '\\'; }

bool IsForbidden(unsigned char c) {
  // Codes below 32 cover every control character, NUL and tab included.
  if (c < 32) return true;
  switch (c) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
      return true;
    default:
      return false;
  }
}

std::string_view LastElement(std::string_view s) {
  while (!s.empty() && IsSep(s.back())) s.remove_suffix(1);
  size_t cut = s.find_last_of("/\\");
  return cut == std::string_view::npos ? s : s.substr(cut + 1);
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  // symlink_status reports a dangling link as a link rather than as missing, so its name counts as
  // taken.
  fs::file_status st = fs::symlink_status(SysPath(p), ec);
  // Anything but "not found" (an unreadable entry too) counts as taken.
  return st.type() != fs::file_type::not_found && ec != std::errc::no_such_file_or_directory;
}

}  // namespace

std::string SafeName(std::string_view name) {
  std::string out(LastElement(name));
  for (char& c : out) {
    if (IsForbidden(static_cast<unsigned char>(c))) c = '_';
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.empty() || out == "." || out == "..") return "arquivo";
  return out;
}

fs::path UniquePath(const fs::path& folder, const std::string& name) {
  fs::path first = folder / base::PathFromUtf8(name);
  if (!Exists(first)) return first;
  std::string stem = name, ext;
  // The extension starts at the last dot only when no separator follows it; ".profile" gives an
  // empty stem and ext ".profile", so the candidate is " (1).profile".
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && name.find_first_of("/\\", dot) == std::string::npos) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  fs::path candidate;
  for (int n = 1; n <= 100000; ++n) {
    candidate = folder / base::PathFromUtf8(stem + " (" + std::to_string(n) + ")" + ext);
    if (!Exists(candidate)) break;
  }
  return candidate;
}

std::string RemoteBase(std::string_view path) { return std::string(LastElement(path)); }

bool HasVolumeName(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return true;
  }
  // Two leading separators of either kind mark a network volume.
  return name.size() >= 2 && IsSep(name[0]) && IsSep(name[1]);
}

base::Result<std::vector<std::string>> ArchiveNameElements(std::string_view name) {
  // Only one leading slash is dropped, so "/Docs/a.txt" passes, while "//abs" still starts with a
  // separator and fails below.
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (name.find('\0') != std::string_view::npos) return base::Fail(ErrBadArchivePath);
  if (name.empty() || IsSep(name.front()) || HasVolumeName(name)) {
    return base::Fail(ErrBadArchivePath);
  }
  std::vector<std::string> parts;
  size_t i = 0;
  // Using <= visits the empty element after a final separator, which is then dropped; i = j + 1
  // steps past each separator.
  while (i <= name.size()) {
    size_t j = i;
    while (j < name.size() && !IsSep(name[j])) ++j;
    std::string_view el = name.substr(i, j - i);
    if (el == "..") {
      // ".." with nothing left to pop would climb out: "a/../../x" fails at its second "..".
      if (parts.empty()) return base::Fail(ErrBadArchivePath);
      parts.pop_back();
    } else if (!el.empty() && el != ".") {
      parts.emplace_back(el);
    }
    i = j + 1;
  }
  // Names such as "." or "Docs/.." resolve to nothing and are rejected.
  if (parts.empty()) return base::Fail(ErrBadArchivePath);
  return parts;
}

base::Result<fs::path> CleanHostPath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return base::Fail(ErrBadPath);
  fs::path p = base::PathFromUtf8(path).lexically_normal();
  // "a/b/" normalises to "a/b/" (an empty last element); drop it unless a root.
  if (!p.empty() && !p.has_filename() && p != p.root_path()) p = p.parent_path();
  // An empty input stays empty after normalising and is mapped to the current folder.
  if (p.empty()) p = ".";
  return p;
}

}  // namespace quillmoor::session
