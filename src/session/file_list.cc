/*
 * Builds folder listings for the file service and supplies the home folder and clipboard staging
 * root it falls back on. ListFolder sends the drives pseudo-path to ListDrives. Otherwise it
 * cleans the path (home when empty), reads the children through ReadChildren, orders them with
 * SortEntries and fills Path and Parent. ReadChildren relies on the platform hooks ListNames and
 * SysPath, and uses FormatMTime to turn each modification time into text. CleanClipRoot deletes
 * stale entries under the staging root. Every call blocks on the file system and keeps no state
 * between calls.
 */
#include "session/file_list.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "session/file_io.h"
#include "session/file_names.h"

namespace quillmoor::session {

namespace fs = std::filesystem;

fs::path HomeFolder(const platform::Host* host) {
  if (host && host->HomeDir) {
    std::string dir = host->HomeDir();
    if (!dir.empty()) return base::PathFromUtf8(dir);
  }
  fs::path os = OsHomeDir();
  // Falling back to "/" keeps the result non-empty, so ListFolder("") always has a folder to list.
  return os.empty() ? fs::path("/") : os;
}

fs::path ClipRoot(const platform::Host* host) {
  if (host && host->HomeDir) {
    std::string dir = host->HomeDir();
    if (!dir.empty()) {
      // Only a platform-supplied home is used here; OsHomeDir is not consulted, so hosts without
      // one stage under the temp directory instead.
      return base::PathFromUtf8(dir) / "AppData" / "Local" / "Temp" / "Quillmoor-area";
    }
  }
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  // An error from temp_directory_path is not reported; "/tmp" is used in its place.
  if (ec) tmp = "/tmp";
  return tmp / "Quillmoor-area";
}

void CleanClipRoot(const platform::Host* host, std::chrono::hours max_age) {
  fs::path root = ClipRoot(host);
  // With max_age 24h, an entry last written 25 hours ago has t < cutoff and is removed, while one
  // written 23 hours ago stays.
  auto cutoff = fs::file_time_type::clock::now() - max_age;
  auto names = ListNames(root);
  // A missing or unreadable root leaves nothing to clean and is not reported.
  if (!names) return;
  for (const fs::path& name : *names) {
    std::error_code ec;
    auto t = fs::last_write_time(SysPath(root / name), ec);  // of a link: its target's
    if (!ec && t < cutoff) RemoveTree(root / name);        // does not follow links
  }
}

std::string FormatMTime(fs::file_time_type t) {
  using namespace std::chrono;
  // Converting to the system clock makes the calendar fields below UTC.
  auto sys = file_clock::to_sys(t);
  // floor rather than truncation keeps the fraction non-negative before the epoch: a time of
  // -0.25s floors to -1s with nanos 750000000.
  auto secs = floor<seconds>(sys);
  int64_t nanos = duration_cast<nanoseconds>(sys - secs).count();
  auto day = floor<days>(secs);
  year_month_day ymd(day);
  hh_mm_ss hms(secs - day);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02lld", int(ymd.year()),
                unsigned(ymd.month()), unsigned(ymd.day()), long(hms.hours().count()),
                long(hms.minutes().count()), static_cast<long long>(hms.seconds().count()));
  std::string out = buf;
  // Example: nanos 500000000 prints ".500000000", and the trailing zeros are popped to give
  // "...:00.5Z"; nanos > 0 guarantees a non-zero digit stops the loop.
  if (nanos > 0) {
    std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  return out + "Z";
}

void SortEntries(std::vector<FileEntry>& entries) {
  // Only ASCII A–Z are folded; other bytes, including UTF-8 sequences, compare as raw bytes.
  auto lower = [](std::string s) {
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
  };
  // std::sort is not stable, so names equal after folding, such as "A.txt" and "a.txt", may come
  // out in either order.
  std::sort(entries.begin(), entries.end(), [&](const FileEntry& a, const FileEntry& b) {
    // When exactly one is a folder, a comes first only if it is that folder.
    if (a.Dir != b.Dir) return a.Dir;
    return lower(a.Name) < lower(b.Name);
  });
}

namespace {

FileResp ListDrives(const platform::Host* host) {
  FileResp r;
  r.OK = true;
  r.Path = kDrivesPath;
  std::vector<std::string> drives;
  if (host && host->Drives) drives = host->Drives();
  if (drives.empty()) drives.push_back("/");
  // Drives are folder entries with size 0 and the zero time, so the JSON form leaves out their
  // size.
  for (std::string& d : drives) r.Entries.push_back({std::move(d), true, 0, kZeroTime});
  return r;
}

// One entry per child whose details can be read.
base::Result<std::vector<FileEntry>> ReadChildren(const fs::path& dir) {
  auto names = ListNames(dir);
  if (!names) return base::Fail(names.error());
  std::vector<FileEntry> out;
  for (const fs::path& name : *names) {
    const fs::path child = SysPath(dir / name);
    std::error_code e2;
    fs::file_status st = fs::status(child, e2);  // links show what they point to
    // A child that vanishes or cannot be read between listing and status is skipped instead of
    // failing the whole listing.
    if (e2) continue;
    auto mt = fs::last_write_time(child, e2);
    if (e2) continue;
    FileEntry e{base::Utf8OfPath(name), fs::is_directory(st), 0, FormatMTime(mt)};
    // Only regular files get a size; folders and other kinds keep 0.
    if (fs::is_regular_file(st)) {
      auto sz = fs::file_size(child, e2);
      if (e2) continue;
      e.Size = static_cast<int64_t>(sz);
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

base::Result<FileResp> ListFolder(const std::string& path, const platform::Host* host) {
  // This is checked before cleaning, because "::drives" would otherwise be read as a relative
  // path.
  if (path == kDrivesPath) return ListDrives(host);
  auto clean = CleanHostPath(path.empty() ? base::Utf8OfPath(HomeFolder(host)) : path);
  if (!clean) return base::Fail(clean.error());
  auto entries = ReadChildren(*clean);
  if (!entries) return base::Fail(entries.error());
  SortEntries(*entries);
  FileResp r;
  r.OK = true;
  r.Path = base::Utf8OfPath(*clean);
  fs::path parent = clean->parent_path();
  // At a root such as "/", parent_path equals the path, and a bare relative name has an empty
  // parent; in both cases the viewer is pointed at the drives list.
  r.Parent = (parent == *clean || parent.empty()) ? kDrivesPath : base::Utf8OfPath(parent);
  r.Entries = std::move(*entries);
  return r;
}

}  // namespace quillmoor::session
