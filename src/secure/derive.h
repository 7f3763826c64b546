#pragma once
// The pre-shared key of a session, derived from its password and the host's ID.

#include <string_view>

#include "base/bytes.h"

namespace quillmoor::secure {

inline constexpr uint32_t kDeriveIterations = 120000;
// Part of what both ends compute: changing it breaks every peer.
inline constexpr std::string_view kDeriveSaltPrefix = "lumbrik-deriv|";

// PBKDF2-HMAC-SHA-256 of `password` (unchanged) with the salt kDeriveSaltPrefix +
// `device_id`, 120,000 iterations, 32 bytes. Blocks for the derivation (around a
// tenth of a second); thread-safe. A failure of libcrypto here is fatal (abort).
base::Bytes DerivePSK(std::string_view password, std::string_view device_id);

}  // namespace quillmoor::secure
