// Fuzz target for the settings text parser, the value resolution (white-space
// trimming over arbitrary bytes, key decoding) and the settings block (the input
// as a sealed payload, so the checks past the checksum are reached, and as an
// executable searched for blocks).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/resolve.h"
#include "config/settings_block.h"
#include "config/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillmoor::config;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const FileConfig file = ParseSettings(text);
  const std::string_view trimmed = TrimSpace(text);
  // The trimmed text is a sub-range of the input.
  if (trimmed.size() > text.size() ||
      (!trimmed.empty() && (trimmed.data() < text.data() ||
                            trimmed.data() + trimmed.size() > text.data() + text.size()))) {
    std::abort();
  }
  if (TrimSpace(trimmed) != trimmed) std::abort();  // idempotent
  (void)ResolveServer(text, file.server, "builtin:21900");
  (void)ResolveServerKey(text, file.key, "");
  for (char c : ResolveProfile(text)) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum) std::abort();
  }
  const auto payload = text.substr(0, kSettingsPayloadCapacity);
  auto parsed = ParseSettingsBlock(detail::SealBlock(SettingsMarkerBytes(), payload));
  // Settings accepted from a block can be written into one again.
  if (parsed && *parsed && !EncodeSettingsBlock(**parsed)) std::abort();
  const quillmoor::base::ByteSpan image = quillmoor::base::AsBytes(text);
  for (size_t at : FindSettingsBlocks(image)) (void)ParseSettingsBlock(image.subspan(at));
  return 0;
}
