/*
 * Reads the optional settings file into a FileConfig. ReadSettingsFile caps and reads the bytes,
 * ParseSettings takes out the two strings, and SettingsFileOnce runs its locate-and-read step once
 * and keeps the result.
 */
#include "config/settings_file.h"

#include <fstream>

#include <nlohmann/json.hpp>

namespace quillmoor::config {

FileConfig ParseSettings(std::string_view text) {
  const auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return {};
  FileConfig c;
  // A null value counts as absent; any other non-string value discards both values, even one
  // already stored.
  for (auto [key, field] : {std::pair{"server", &c.server}, std::pair{"key", &c.key}}) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) return {};
    *field = it->get<std::string>();
  }
  return c;
}

FileConfig ReadSettingsFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // One byte beyond the limit is requested, so an oversized file shows as a count above the limit
  // without the rest being read.
  std::string text(kMaxSettingsFileSize + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A short read sets failbit and eofbit, which are expected here; only badbit means the read
  // itself failed.
  if (in.bad()) return {};
  const auto got = static_cast<size_t>(in.gcount());
  if (got > kMaxSettingsFileSize) return {};
  text.resize(got);
  return ParseSettings(text);
}

const FileConfig& SettingsFileOnce::Get() {
  std::call_once(once_, [this] {
    auto path = locate_();
    // If locating fails, values_ stays empty for the life of the object.
    if (path) values_ = ReadSettingsFile(*path);
  });
  return values_;
}

}  // namespace quillmoor::config
