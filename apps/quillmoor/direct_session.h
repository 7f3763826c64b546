#pragma once
// The development pair `serve-synthetic` / `view-direct`: a session over one
// direct TCP connection, without the rendezvous server. Both ends run the secure
// handshake with the label "session|direct" and a key derived from the password
// and a fixed development device ID; the host then writes the consent byte.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "secure/config.h"

namespace quillmoor::cli {

inline constexpr std::string_view kDirectLabel = "session|direct";
inline constexpr std::string_view kDirectDeviceId = "000000000";
inline constexpr const char* kPasswordEnv = "QUILLMOOR_PASSWORD";

// Handshake settings for both ends (the key derivation blocks ~0.1 s).
secure::Config DirectConfig(std::string_view password);

// Command-line options "--name value" after the command; positional ones by order.
struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> named;
  std::optional<std::string> Get(std::string_view name) const;
  bool Has(std::string_view name) const;
};
// Flags listed in `switches` take no value. Fails on "--x" without its value.
std::optional<Args> ParseArgs(int argc, char** argv, std::initializer_list<std::string_view> switches);

// The password from "--password" or, when absent, from QUILLMOOR_PASSWORD (which
// keeps it out of the process list); nullopt when neither is set or it is empty.
std::optional<std::string> PasswordFrom(const Args& args);

}  // namespace quillmoor::cli
