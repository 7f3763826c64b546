// The built-in server settings: the settings block that `quillmoor-server brand`
// fills in, else the deployment defaults passed in by the build
// (QM_DEFAULT_SERVER and QM_DEFAULT_SERVER_KEY).
#include "config/settings.h"
#include "config/settings_block.h"

#ifndef QM_DEFAULT_SERVER
#error "QM_DEFAULT_SERVER must be defined by the build"
#endif
#ifndef QM_DEFAULT_SERVER_KEY
#error "QM_DEFAULT_SERVER_KEY must be defined by the build"
#endif

namespace quillmoor::config {
namespace {

// The one reserved block of the executable. Writable data (so it sits in the
// file as plain bytes, never merged with constants), kept by `used` even where
// nothing seems to refer to it, and read only through Opaque so that the
// compiler cannot replace the reads by its initial contents.
[[gnu::used]] constinit SettingsBlock g_settings_block = ReservedSettingsBlock();

base::Result<ServerSettings> LoadBuiltin() {
  auto block = ParseSettingsBlock({Opaque(g_settings_block.data()), g_settings_block.size()});
  if (!block) return base::Fail(block.error().Wrap("programa danificado, baixe-o novamente"));
  if (*block) return **block;
  return ServerSettings{QM_DEFAULT_SERVER, QM_DEFAULT_SERVER_KEY};
}

}  // namespace

const base::Result<ServerSettings>& BuiltinSettings() {
  static const base::Result<ServerSettings> settings = LoadBuiltin();
  return settings;
}

std::string_view BuiltinServer() {
  const auto& s = BuiltinSettings();
  return s ? std::string_view(s->server) : std::string_view();
}

std::string_view BuiltinServerKey() {
  const auto& s = BuiltinSettings();
  return s ? std::string_view(s->key) : std::string_view();
}

}  // namespace quillmoor::config
