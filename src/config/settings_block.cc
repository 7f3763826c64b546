/*
 * Builds, finds and reads the fixed-size settings block laid out in settings_block.h. Encoding
 * validates the settings, serialises them as compact JSON and seals them with header and CRC.
 * Parsing checks the size and marker, then the version, length and CRC in that order, before it
 * looks at the JSON, and then applies the same validity test as encoding. The marker is rebuilt at
 * run time from its masked form through an opaque pointer, so these functions put no second plain
 * copy of it into the executable.
 */
#include "config/settings_block.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/net.h"

namespace quillmoor::config {

const base::Error ErrSettingsBlockMarker =
    base::Error::Fixed("bloco de configuração do servidor não encontrado");
const base::Error ErrSettingsBlockVersion =
    base::Error::Fixed("bloco de configuração do servidor de outra versão");
const base::Error ErrSettingsBlockLength =
    base::Error::Fixed("bloco de configuração do servidor danificado (tamanho)");
const base::Error ErrSettingsBlockChecksum =
    base::Error::Fixed("bloco de configuração do servidor danificado (soma de verificação)");
const base::Error ErrSettingsBlockContent =
    base::Error::Fixed("bloco de configuração do servidor com endereço ou chave inválidos");
const base::Error ErrSettingsInvalid =
    base::Error::Fixed("endereço do servidor (HOST:PORTA) ou chave inválidos");
const base::Error ErrSettingsTooLong =
    base::Error::Fixed("endereço do servidor longo demais para o bloco de configuração");

namespace {

// Kept masked; the XOR with kMarkerMask that restores the marker happens only in
// SettingsMarkerBytes.
inline constexpr SettingsMarker kMaskedMarker = detail::MaskedMarker();

// Reads n bytes (n at most 4) as one big-endian number, e.g. bytes 0x01 0xD8 give 472.
uint32_t LoadBE(const uint8_t* p, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

bool Printable(std::string_view s) {
  // True for an empty string; space, control characters and DEL fail, and any byte above 0x7F
  // fails too, whether char is signed (negative, not above ' ') or unsigned (not below 0x7F).
  return std::all_of(s.begin(), s.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

// A usable "host:port" (non-empty host, port above 0, no blanks or control
// characters) and a key of 32 bytes.
bool Valid(const ServerSettings& s) {
  // Short-circuits: the key is checked only once the address has passed every address test.
  auto hp = base::SplitHostPort(s.server);
  return hp && !hp->host.empty() && hp->port != 0 && Printable(s.server) &&
         ResolveServerKey("", "", s.key).has_value();
}

}  // namespace

SettingsMarker SettingsMarkerBytes() {
  // Opaque stops the compiler from folding the XOR into a constant array, which would place the
  // plain marker in the executable's data next to the reserved block.
  const uint8_t* masked = Opaque(kMaskedMarker.data());
  SettingsMarker out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = masked[i] ^ detail::kMarkerMask;
  return out;
}

// Same bytes as ReservedSettingsBlock, but sealed from the run-time marker, so no compile-time
// copy of the marker is emitted.
SettingsBlock EmptySettingsBlock() { return detail::SealBlock(SettingsMarkerBytes(), {}); }

base::Result<SettingsBlock> EncodeSettingsBlock(const ServerSettings& settings) {
  if (!Valid(settings)) return base::Fail(ErrSettingsInvalid);
  // nlohmann::json keeps object keys sorted and dump() is compact, so the payload is
  // {"key":"…","server":"…"}: 22 bytes plus both texts after JSON escaping.
  const std::string payload = nlohmann::json{{"server", settings.server}, {"key", settings.key}}.dump();
  // The capacity is 472 bytes: 512 minus the 36-byte header and the 4-byte CRC.
  if (payload.size() > kSettingsPayloadCapacity) return base::Fail(ErrSettingsTooLong);
  return detail::SealBlock(SettingsMarkerBytes(), payload);
}

std::vector<size_t> FindSettingsBlocks(base::ByteSpan image) {
  const SettingsMarker marker = SettingsMarkerBytes();
  std::vector<size_t> found;
  auto it = image.begin();
  while (true) {
    // Stepping one byte past each match, not past the whole marker, also reports overlapping
    // matches; a marker cut off by the end of image never matches.
    it = std::search(it, image.end(), marker.begin(), marker.end());
    if (it == image.end()) return found;
    found.push_back(static_cast<size_t>(it - image.begin()));
    ++it;
  }
}

base::Result<std::optional<ServerSettings>> ParseSettingsBlock(base::ByteSpan block) {
  const SettingsMarker marker = SettingsMarkerBytes();
  // A span shorter than a whole block fails here with the marker error, even when the marker
  // itself is present.
  if (block.size() < kSettingsBlockSize || !std::equal(marker.begin(), marker.end(), block.begin())) {
    return base::Fail(ErrSettingsBlockMarker);
  }
  const uint8_t* b = block.data();
  if (LoadBE(b + kSettingsMarkerSize, 2) != kSettingsBlockVersion) {
    return base::Fail(ErrSettingsBlockVersion);
  }
  const size_t length = LoadBE(b + kSettingsMarkerSize + 2, 2);
  // Checked before the CRC, so an impossible length is reported as a length error and not as a
  // checksum error.
  if (length > kSettingsPayloadCapacity) return base::Fail(ErrSettingsBlockLength);
  constexpr size_t kSealed = kSettingsBlockSize - kSettingsChecksumSize;
  // The CRC covers bytes 0 to 507 (marker, version, length, payload and the zero padding after
  // it), so a changed padding byte is refused too.
  if (LoadBE(b + kSealed, kSettingsChecksumSize) != detail::Crc32(b, kSealed)) {
    return base::Fail(ErrSettingsBlockChecksum);
  }
  // A correctly sealed block with length 0 is the unfilled state; its payload bytes are not
  // examined.
  if (length == 0) return std::nullopt;
  const std::string_view payload = base::AsChars(block.subspan(kSettingsHeaderSize, length));
  // The non-throwing parse: malformed text yields a discarded value instead of an exception.
  const auto j = nlohmann::json::parse(payload, nullptr, false);
  // A missing or non-string field becomes an empty string, which Valid then refuses, so both cases
  // end in ErrSettingsBlockContent.
  const auto text = [&](const char* name) -> std::string {
    auto it = j.find(name);
    return it != j.end() && it->is_string() ? it->get<std::string>() : "";
  };
  if (j.is_discarded() || !j.is_object()) return base::Fail(ErrSettingsBlockContent);
  ServerSettings s{text("server"), text("key")};
  // The same test EncodeSettingsBlock applies, so every block this accepts could have been
  // produced by encoding.
  if (!Valid(s)) return base::Fail(ErrSettingsBlockContent);
  return s;
}

}  // namespace quillmoor::config
