/*
 * Keeps the reboot-resume state as JSON inside one protected file in the configuration folder.
 * EncodeResume and DecodeResume map the struct to and from the keys. WriteResume encodes,
 * protects, makes sure the folder exists and writes the file atomically. ReadResume does the
 * reverse and tells two cases apart: nullopt when no file can be read, an empty state when the
 * content cannot be used. Protection follows MachineMode at the time of writing.
 */
#include "app/resume.h"


#include "app/config_dir.h"
#include "app/protect.h"
#include "base/time_text.h"
#include "crypto/random.h"
#include "proto/json_text.h"

namespace quillmoor::app {
namespace {

std::string FilePath(const std::string& dir) { return FileIn(dir, kResumeFile); }

}  // namespace

std::string EncodeResume(const ResumeState& s) {
  nlohmann::json j;
  j["pw"] = s.Password;
  j["tech"] = s.Tech;
  j["until"] = base::FormatRFC3339(s.Until);
  return proto::DumpJson(j);
}

std::optional<ResumeState> DecodeResume(std::string_view json) {
  auto j = proto::ParseJson(json);
  // Text that does not parse, or parses to something other than a JSON object, is rejected.
  if (!j || !j->is_object()) return std::nullopt;
  ResumeState s;
  std::string until;
  // A false result for any of the three keys rejects the whole text; keys that are absent leave
  // their fields at their defaults.
  if (!proto::GetOptional(*j, "pw", s.Password) || !proto::GetOptional(*j, "tech", s.Tech) ||
      !proto::GetOptional(*j, "until", until)) {
    return std::nullopt;
  }
  // A missing or empty "until" leaves Until at the clock's epoch.
  if (!until.empty()) {
    auto t = base::ParseRFC3339(until);
    if (!t) return std::nullopt;
    s.Until = *t;
  }
  return s;
}

base::Status WriteResume(const std::string& dir, const ResumeState& s) {
  const std::string json = EncodeResume(s);
  // Protection happens before anything touches the disk, so a failure leaves any earlier file in
  // place.
  auto blob = Protect(base::AsBytes(json));
  if (!blob) return base::Fail(blob.error());
  if (auto st = EnsureDir(dir); !st) return st;
  return WriteFileAtomic(FilePath(dir), *blob);
}

std::optional<ResumeState> ReadResume(const std::string& dir) {
  auto blob = ReadSmallFile(FilePath(dir), 64 * 1024);
  if (!blob) return std::nullopt;
  auto plain = Unprotect(*blob);
  // The file exists but does not open, so an empty state is returned instead of nullopt.
  if (!plain) return ResumeState{};
  auto s = DecodeResume(base::AsChars(*plain));
  // The decrypted text is wiped whether or not it decoded.
  crypto::Wipe(*plain);
  return s ? *s : ResumeState{};
}

void DeleteResume(const std::string& dir) {
  (void)RemoveFile(FilePath(dir));
}

}  // namespace quillmoor::app
