#pragma once
// Copies of the program that already know this server: the settings block of a
// generic build filled in with the server's address and public key.

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/error.h"
#include "config/resolve.h"
#include "config/settings_block.h"

namespace quillmoor::server {

extern const base::Error ErrBrandNoBlock;     // the file has no settings block
extern const base::Error ErrBrandManyBlocks;  // more than one: which one is read is unknown

// A larger input is refused before it is read.
inline constexpr size_t kMaxBrandInput = 512u << 20;

// `image` with its one settings block replaced by `block`. Fails when the image
// has no block, more than one, or a damaged one (a block filled in before is
// replaced).
base::Result<base::Bytes> BrandImage(base::ByteSpan image, const config::SettingsBlock& block);

// Brands the file `in` into `out` with `settings` (refused first when they are
// unusable or too long): written to a temporary file in `out`'s folder, made
// executable and renamed over `out`, so `out` is never left half written.
base::Status BrandFile(const std::string& in, const std::string& out,
                       const config::ServerSettings& settings);

// The address clients should be given when none is: `listen` itself when it names
// one host, else this machine's name (its canonical name when the resolver knows
// one) with the listening port.
base::Result<std::string> DefaultBrandAddress(std::string_view listen);

}  // namespace quillmoor::server
