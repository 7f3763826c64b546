#pragma once
// The device key that identifies this installation to the rendezvous server.

#include "base/error.h"
#include "crypto/ed25519.h"

namespace quillmoor::app {

// Reads "device.key" in `dir` (the protected 32-byte seed, or the seed as Base64
// text, which is then rewritten protected); creates a fresh one when there is
// none or it cannot be used. The key is created once and reused.
base::Result<crypto::Ed25519PrivateKey> LoadDeviceKey(const std::string& dir);

}  // namespace quillmoor::app
