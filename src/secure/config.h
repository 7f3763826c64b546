#pragma once
// Settings of one secure handshake.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/clock.h"
#include "crypto/ed25519.h"

namespace quillmoor::secure {

// Limit for a whole handshake when Config::Timeout is zero.
inline constexpr base::Duration kHandshakeTimeout = std::chrono::seconds(15);

// Labels in use: "control", "update", and "session|" + the session token.
inline constexpr std::string_view kLabelControl = "control";
inline constexpr std::string_view kLabelUpdate = "update";
inline constexpr std::string_view kLabelSessionPrefix = "session|";

// Given by value to each handshake. Fields marked "responder" or "initiator" are
// ignored by the other role.
struct Config {
  // Context label; enters the transcript and through it every key.
  std::string Label;
  // The pre-shared key; empty means none (the empty key still runs the
  // confirmation).
  base::Bytes PSK;
  // Responder: candidate keys tried in order; when empty, PSK is the only one.
  std::vector<base::Bytes> PSKs;
  // Responder: when set, the responder signs the transcript with this key.
  std::optional<crypto::Ed25519PrivateKey> Identity;
  // Initiator: when set, the responder's signature is demanded and checked.
  std::optional<crypto::Ed25519PublicKey> VerifyKey;
  // Responder: when set and it returns true, every attempt is refused. Called on
  // the handshake's thread, once per attempt, after the confirmation arrives.
  std::function<bool()> Locked;
  // Limit for the whole handshake; zero means kHandshakeTimeout.
  base::Duration Timeout{};
};

}  // namespace quillmoor::secure
