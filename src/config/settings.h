#pragma once
// Server settings: which rendezvous server to talk to, the public key it must
// prove it holds, and the profile name of this copy of the program.
//
// Each value comes from the first source that has one: an environment variable
// (read at every call), the settings file "quillmoor.json" beside the executable
// (read once per process), a default built into the program: the executable's
// settings block when a server has filled it in, else the build's defaults.
// Threads: safe from any thread, as long as nobody changes the environment at the
// same time.

#include <string>

#include "base/error.h"
#include "config/resolve.h"
#include "config/settings_file.h"

namespace quillmoor::config {

inline constexpr char kServerEnv[] = "QUILLMOOR_SERVER";
inline constexpr char kServerKeyEnv[] = "QUILLMOOR_SERVER_KEY";
inline constexpr char kProfileEnv[] = "QUILLMOOR_PROFILE";

// The rendezvous server address, "host:port". Never fails; empty when it would
// come from a damaged settings block (ServerKey then reports the damage).
std::string Server();

// The server's Ed25519 public key, or ErrServerKeyMissing / ErrServerKeyInvalid,
// or the settings block's error when it is damaged and either value would come
// from it.
base::Result<ServerPublicKey> ServerKey();

// The profile name, possibly empty (no profile).
std::string Profile();

// The settings file's values, read on the first call only; empty when the file is
// missing, unreadable or malformed, or the executable's path is unknown.
const FileConfig& loadFile();

// The defaults built into the program: the settings block's values when it is
// filled in, else the build configuration's; the block's error (wrapping one of
// the ErrSettingsBlock* errors) when it is damaged. Read once per process.
const base::Result<ServerSettings>& BuiltinSettings();

// The two built-in values; empty when the settings block is damaged.
std::string_view BuiltinServer();
std::string_view BuiltinServerKey();

}  // namespace quillmoor::config
