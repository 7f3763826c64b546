/*
 * Feeds each server value's three sources, the environment, the settings file beside the
 * executable and the built-in defaults, to the pure resolvers.
 */
#include "config/settings.h"

#include "config/env.h"
#include "config/exe_path.h"

namespace quillmoor::config {

const FileConfig& loadFile() {
  // The static makes this lambda run once per process.
  static SettingsFileOnce file([]() -> base::Result<std::filesystem::path> {
    auto exe = ExecutablePath();
    if (!exe) return base::Fail(exe.error());
    return exe->parent_path() / kSettingsFileName;
  });
  return file.Get();
}

std::string Server() {
  return ResolveServer(GetEnv(kServerEnv), loadFile().server, BuiltinServer());
}

base::Result<ServerPublicKey> ServerKey() {
  const FileConfig& file = loadFile();
  // Passes the whole built-in result, so a damaged block's error can reach the caller.
  return ResolveServerKey(ServerSettings{GetEnv(kServerEnv), GetEnv(kServerKeyEnv)},
                          ServerSettings{file.server, file.key}, BuiltinSettings());
}

std::string Profile() { return ResolveProfile(GetEnv(kProfileEnv)); }

}  // namespace quillmoor::config
