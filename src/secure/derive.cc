/*
 * Derives a 32-byte key by PBKDF2-HMAC-SHA-256 over the password, salted with kDeriveSaltPrefix
 * followed by the device ID. A failure in the crypto call prints to stderr and aborts instead of
 * returning a key.
 */
#include "secure/derive.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "crypto/mac.h"

namespace quillmoor::secure {

base::Bytes DerivePSK(std::string_view password, std::string_view device_id) {
  std::string salt(kDeriveSaltPrefix);
  salt.append(device_id);
  base::Bytes key(32);
  auto st = crypto::Pbkdf2Sha256(base::AsBytes(password), base::AsBytes(salt), kDeriveIterations,
                                 key);
  if (!st) {
    std::fprintf(stderr, "secure: DerivePSK: %s\n", st.error().Text().c_str());
    std::abort();
  }
  return key;
}

}  // namespace quillmoor::secure
