#pragma once
// Pure resolution of the server settings: each value comes from the first source
// that has one (environment, settings file, built-in default). No I/O here; the
// callers in settings.cc read the sources.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quillmoor::config {

using ServerPublicKey = std::array<uint8_t, 32>;  // Ed25519 public key

// The two server values as one source gives them: the address and the Base64
// text of the key.
struct ServerSettings {
  std::string server;
  std::string key;

  friend bool operator==(const ServerSettings&, const ServerSettings&) = default;
};

extern const base::Error ErrServerKeyMissing;  // "chave pública do servidor não configurada"
extern const base::Error ErrServerKeyInvalid;  // "chave pública do servidor inválida"

// `s` without white space at both ends (ASCII and Unicode spaces, as UTF-8).
std::string_view TrimSpace(std::string_view s);

// Environment (trimmed, blank = unset), else the file's value as written (not
// trimmed) when non-empty, else the built-in value.
std::string ResolveServer(std::string_view env, std::string_view file, std::string_view builtin);

// The text picked as for ResolveServer, decoded as padded standard Base64 into
// exactly 32 bytes. An invalid text does not fall back to the next source.
base::Result<ServerPublicKey> ResolveServerKey(std::string_view env, std::string_view file,
                                               std::string_view builtin);

// ServerKey over every source, where the built-in values may be unusable (a
// damaged settings block): their error is returned whenever the address or the
// key would come from them, so the program never talks to a server it was not
// given.
base::Result<ServerPublicKey> ResolveServerKey(const ServerSettings& env, const ServerSettings& file,
                                               const base::Result<ServerSettings>& builtin);

// The environment value with every character outside 0-9, A-Z, a-z removed.
std::string ResolveProfile(std::string_view env);

}  // namespace quillmoor::config
