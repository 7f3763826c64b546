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

// The environment value with every character outside 0-9, A-Z, a-z removed.
std::string ResolveProfile(std::string_view env);

}  // namespace quillmoor::config
