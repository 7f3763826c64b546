/*
 * Builds a test "hello": it signs kRegisterContext followed by the channel binding, and sends the
 * key's public half and the signature Base64-encoded, with Version 2.
 */
#include "server/testing/hello.h"

#include "server/hub.h"

namespace quillmoor::server::testing {

proto::Msg SignedHello(const crypto::Ed25519PrivateKey& key, base::ByteSpan binding,
                       std::string name) {
  base::Bytes text(kRegisterContext.begin(), kRegisterContext.end());
  text.insert(text.end(), binding.begin(), binding.end());
  proto::Msg m;
  m.T = "hello";
  m.Version = 2;
  m.Pub = base::Base64Encode(crypto::Ed25519PublicOf(key));
  m.Sig = base::Base64Encode(crypto::Ed25519Sign(key, text).value());
  m.Name = std::move(name);
  return m;
}

}  // namespace quillmoor::server::testing
