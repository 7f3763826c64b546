#pragma once
// Test helper: the registration message a device sends first on its control
// connection, built as the client builds it.

#include <string>

#include "base/bytes.h"
#include "crypto/ed25519.h"
#include "proto/msg.h"

namespace quillmoor::server::testing {

// "hello" of the device with `key` named `name`, signed over the registration
// context and the secure channel's `binding`. Callers add "hash" or "app" as needed.
proto::Msg SignedHello(const crypto::Ed25519PrivateKey& key, base::ByteSpan binding,
                       std::string name);

}  // namespace quillmoor::server::testing
