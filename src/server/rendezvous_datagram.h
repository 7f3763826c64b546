#pragma once
// Parsing of the UDP rendezvous datagram a device sends to the server:
// "MDP1", kind 1, 16 token bytes, role byte, then a JSON array of local addresses
// (or the JSON literal null).

#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "server/session_table.h"

namespace quillmoor::server {

struct RendezvousDatagram {
  Token token;
  Role role;
  std::vector<std::string> locals;
};

inline constexpr size_t kMaxLocals = 16;
inline constexpr size_t kMaxLocalAddrLength = 64;

// Returns the parsed datagram, or nullopt for anything else (wrong magic or kind,
// unknown role, malformed JSON, more than kMaxLocals addresses or one longer than
// kMaxLocalAddrLength). Never throws.
std::optional<RendezvousDatagram> ParseRendezvousDatagram(base::ByteSpan datagram);

}  // namespace quillmoor::server
