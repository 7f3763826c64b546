#pragma once
// The settings file "quillmoor.json" beside the executable: one JSON object with
// the optional string keys "server" and "key"; other keys are ignored.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quillmoor::config {

inline constexpr char kSettingsFileName[] = "quillmoor.json";

// A larger file is treated as malformed without reading it all.
inline constexpr size_t kMaxSettingsFileSize = 1 << 20;

struct FileConfig {
  std::string server;
  std::string key;

  friend bool operator==(const FileConfig&, const FileConfig&) = default;
};

// The two values of a settings text; both empty when the text is not a JSON
// object or either key holds something other than a string.
FileConfig ParseSettings(std::string_view text);

// Reads and parses the file at `path` (a UTF-8 byte-order mark is skipped). Both
// values are empty when it is missing, unreadable, larger than
// kMaxSettingsFileSize or malformed; the reason is never reported.
FileConfig ReadSettingsFile(const std::filesystem::path& path);

// The settings file read at most once: the first Get locates and reads it, every
// later Get returns the same values. Thread-safe; concurrent first calls wait for
// the one reading.
class SettingsFileOnce {
 public:
  using Locate = std::function<base::Result<std::filesystem::path>()>;
  explicit SettingsFileOnce(Locate locate) : locate_(std::move(locate)) {}

  const FileConfig& Get();

 private:
  Locate locate_;
  std::once_flag once_;
  FileConfig values_;
};

}  // namespace quillmoor::config
