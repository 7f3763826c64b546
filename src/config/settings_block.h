#pragma once
// The settings block: a fixed-size record reserved inside the program's
// executable that a rendezvous server fills in with its own address and key
// (`quillmoor-server brand`), so that one generic build serves every deployment.
// The program reads its block as its built-in server settings.
//
// Layout (kSettingsBlockSize bytes, integers big-endian):
//   0    32  marker, the text "QUILLMOOR-SERVER-SETTINGS-BLOCK1"
//   32    2  version (kSettingsBlockVersion)
//   34    2  payload length; 0 = not filled in
//   36  472  payload: JSON object {"key": Base64 text, "server": "host:port"},
//            zero bytes after it
//   508   4  CRC-32 (IEEE) of the 508 bytes before it
//
// Only the block itself may hold the marker bytes: the code keeps the marker
// masked and unmasks it at run time, so that a search of an executable finds
// exactly one copy.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "config/resolve.h"

namespace quillmoor::config {

inline constexpr size_t kSettingsMarkerSize = 32;
inline constexpr size_t kSettingsBlockSize = 512;
inline constexpr size_t kSettingsHeaderSize = kSettingsMarkerSize + 4;
inline constexpr size_t kSettingsChecksumSize = 4;
inline constexpr size_t kSettingsPayloadCapacity =
    kSettingsBlockSize - kSettingsHeaderSize - kSettingsChecksumSize;
inline constexpr uint16_t kSettingsBlockVersion = 1;

using SettingsBlock = std::array<uint8_t, kSettingsBlockSize>;
using SettingsMarker = std::array<uint8_t, kSettingsMarkerSize>;

// Refusals of ParseSettingsBlock and EncodeSettingsBlock, compared by identity.
extern const base::Error ErrSettingsBlockMarker;    // not a settings block
extern const base::Error ErrSettingsBlockVersion;   // written by another version
extern const base::Error ErrSettingsBlockLength;    // payload length out of range
extern const base::Error ErrSettingsBlockChecksum;  // bytes changed since written
extern const base::Error ErrSettingsBlockContent;   // payload is not valid settings
extern const base::Error ErrSettingsInvalid;        // settings to encode are unusable
extern const base::Error ErrSettingsTooLong;        // settings do not fit the payload

namespace detail {

inline constexpr uint8_t kMarkerMask = 0xA5;

// The marker text, masked; consteval so that the plain text is never emitted.
consteval SettingsMarker MaskedMarker() {
  constexpr std::string_view kText = "QUILLMOOR-SERVER-SETTINGS-BLOCK1";
  static_assert(kText.size() == kSettingsMarkerSize);
  SettingsMarker out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(kText[i]) ^ kMarkerMask;
  return out;
}

constexpr uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

constexpr void PutBE(uint8_t* p, uint32_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

// A whole block: `marker`, the current version, `payload` (at most
// kSettingsPayloadCapacity bytes, checked by the callers) and its checksum.
constexpr SettingsBlock SealBlock(const SettingsMarker& marker, std::string_view payload) {
  SettingsBlock b{};
  for (size_t i = 0; i < marker.size(); ++i) b[i] = marker[i];
  PutBE(&b[kSettingsMarkerSize], kSettingsBlockVersion, 2);
  PutBE(&b[kSettingsMarkerSize + 2], static_cast<uint32_t>(payload.size()), 2);
  for (size_t i = 0; i < payload.size(); ++i) b[kSettingsHeaderSize + i] = static_cast<uint8_t>(payload[i]);
  constexpr size_t kSealed = kSettingsBlockSize - kSettingsChecksumSize;
  PutBE(&b[kSealed], Crc32(b.data(), kSealed), kSettingsChecksumSize);
  return b;
}

}  // namespace detail

// The block as a build reserves it (not filled in). For the one reserved copy
// only: evaluated by the compiler, so the marker exists nowhere else.
consteval SettingsBlock ReservedSettingsBlock() {
  SettingsMarker marker = detail::MaskedMarker();
  for (auto& c : marker) c ^= detail::kMarkerMask;
  return detail::SealBlock(marker, {});
}

// `p` as a pointer the optimiser knows nothing about: loads through it are done
// at run time from the bytes in memory, never folded from an initialiser.
inline const uint8_t* Opaque(const uint8_t* p) {
  asm volatile("" : "+r"(p));
  return p;
}

// The marker bytes, built at run time.
SettingsMarker SettingsMarkerBytes();

// A block not filled in, as ReservedSettingsBlock but built at run time.
SettingsBlock EmptySettingsBlock();

// A block holding `settings`; ErrSettingsInvalid unless the address is a usable
// "host:port" and the key 32 bytes (as ParseSettingsBlock checks them).
base::Result<SettingsBlock> EncodeSettingsBlock(const ServerSettings& settings);

// Offsets in `image` where a block's marker starts, in order.
std::vector<size_t> FindSettingsBlocks(base::ByteSpan image);

// The settings of the block at the start of `block` (at least
// kSettingsBlockSize bytes); nullopt when it is not filled in.
base::Result<std::optional<ServerSettings>> ParseSettingsBlock(base::ByteSpan block);

}  // namespace quillmoor::config
