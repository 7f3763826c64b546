#pragma once
// Test helpers for file transfer: temporary folders, small trees, reading files
// back and running external commands. Paths go through SysPath, so trees deeper
// than MAX_PATH work on Windows too.

#include <cstdint>
#include <filesystem>
#include <string>

namespace quillmoor::session::testing {

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// A fresh empty folder under the system temp folder, removed with its contents
// when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void WriteText(const std::filesystem::path& p, const std::string& text);
std::string ReadText(const std::filesystem::path& p);
// A file of `size` bytes made without writing them (sparse where the file system
// allows): cheap to make, slow to send.
void MakeBigFile(const std::filesystem::path& p, int64_t size);

// Docs/ with a.txt, an empty folder, a nested long-named file (name over 100 and
// path over 255 bytes), a non-ASCII name and a 300 KiB file.
void MakeSampleTree(const std::filesystem::path& root);

// True when both trees hold the same names, folders and file contents.
bool SameTree(const std::filesystem::path& a, const std::filesystem::path& b);
// True when a file name ending in ".quillmoor-part" is anywhere beneath `root`.
bool HasPartFile(const std::filesystem::path& root);

// Sets the modification time of a file or folder (folders too on Windows, where
// the standard library can only set it on files).
void SetMTime(const std::filesystem::path& p, std::filesystem::file_time_type t);

// Runs a shell command line; returns its exit status.
int RunCommand(const std::string& command);

}  // namespace quillmoor::session::testing
