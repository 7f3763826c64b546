#pragma once
// Resume after a reboot the technician started: the session password and the
// technician's ID, kept protected in "retomar.dat" until 20 minutes after the
// request, so the same technician comes back with the same password, once,
// without being asked for consent again.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quillmoor::app {

inline constexpr const char* kResumeFile = "retomar.dat";
inline constexpr const char* kResumeEntry = "QuillmoorRetomar";
inline constexpr const char* kResumeArg = "--resume";
inline constexpr std::chrono::seconds kResumeTrust{1200};

using WallTime = std::chrono::system_clock::time_point;

struct ResumeState {
  std::string Password;  // "pw"
  std::string Tech;      // "tech": normalised device ID
  WallTime Until{};      // "until": RFC 3339 text
};

// JSON object with the keys "pw", "tech", "until".
std::string EncodeResume(const ResumeState& s);
// nullopt when the text is not such an object.
std::optional<ResumeState> DecodeResume(std::string_view json);

// Protects and writes the state to `dir`/retomar.dat.
base::Status WriteResume(const std::string& dir, const ResumeState& s);

// What `dir`/retomar.dat holds: nullopt when there is no file (or it cannot be
// read); an empty state when it cannot be unprotected or decoded.
std::optional<ResumeState> ReadResume(const std::string& dir);

// Removes `dir`/retomar.dat; a missing file is fine.
void DeleteResume(const std::string& dir);

}  // namespace quillmoor::app
