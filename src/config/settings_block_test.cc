/*
 * Checks the settings block from end to end: round trips through EncodeSettingsBlock and
 * ParseSettingsBlock, the refusals of each, marker search in a byte image, and the block inside
 * this test executable. Damaged blocks are made by changing one byte of a freshly encoded block,
 * so each case shows which step of the parse order catches that change first. The marker text is
 * never written whole in this file, because the last test counts the copies of the marker in its
 * own executable.
 */
#include "config/settings_block.h"

#include <gtest/gtest.h>

#include "base/testing/file_text.h"
#include "config/exe_path.h"

namespace quillmoor::config {
namespace {

// A 44-character Base64 text; the json_overhead arithmetic further down depends on that length.
constexpr char kKey[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

const ServerSettings kSettings{"support.example.com:21900", kKey};

// A refused encoding records a failure here and returns an all-zero block, which then also fails
// to parse, so later checks cannot pass by accident.
SettingsBlock Encoded(const ServerSettings& s = kSettings) {
  auto block = EncodeSettingsBlock(s);
  EXPECT_TRUE(block) << block.error().Text();
  return block ? *block : SettingsBlock{};
}

TEST(SettingsBlock, RoundTripAndEmpty) {
  const SettingsBlock block = Encoded();
  auto parsed = ParseSettingsBlock(block);
  ASSERT_TRUE(parsed) << parsed.error().Text();
  ASSERT_TRUE(parsed->has_value());
  EXPECT_EQ(**parsed, kSettings);

  // The unfilled block parses as success with no value, not as an error.
  auto empty = ParseSettingsBlock(EmptySettingsBlock());
  ASSERT_TRUE(empty) << empty.error().Text();
  EXPECT_FALSE(empty->has_value());

  // The marker is readable in a dump of the file; the payload is plain JSON, so
  // the key and address texts appear as they are. (The marker is written in two
  // pieces here, so that this program holds it only in its own block.)
  const std::string_view text = base::AsChars(block);
  const std::string marker = std::string("QUILLMOOR-SERVER-") + "SETTINGS-BLOCK1";
  EXPECT_TRUE(text.starts_with(marker));
  EXPECT_NE(text.find(kKey), std::string_view::npos);
  EXPECT_NE(text.find("support.example.com:21900"), std::string_view::npos);
}

TEST(SettingsBlock, EncodeRefusesUnusableSettings) {
  struct Case {
    const char* name;
    ServerSettings settings;
    const base::Error* want;
  };
  // Longer than the whole payload capacity before the port and JSON are even added, so the address
  // passes Valid and fails only the size check.
  const std::string long_host(kSettingsPayloadCapacity, 'h');
  // Every case is refused by Valid except the last, which shows that the size check comes after
  // validation.
  const Case cases[] = {
      {"no address", {"", kKey}, &ErrSettingsInvalid},
      {"no port", {"host.example", kKey}, &ErrSettingsInvalid},
      {"port 0", {"host.example:0", kKey}, &ErrSettingsInvalid},
      {"no host", {":21900", kKey}, &ErrSettingsInvalid},
      {"blank inside", {"ho st:21900", kKey}, &ErrSettingsInvalid},
      {"no key", {"host.example:21900", ""}, &ErrSettingsInvalid},
      {"key of 31 bytes", {"host.example:21900", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg=="},
       &ErrSettingsInvalid},
      {"too long", {long_host + ":21900", kKey}, &ErrSettingsTooLong},
  };
  for (const Case& c : cases) {
    auto block = EncodeSettingsBlock(c.settings);
    ASSERT_FALSE(block) << c.name;
    EXPECT_TRUE(block.error().Is(*c.want)) << c.name << ": " << block.error().Text();
  }
  // The longest address that fits is accepted.
  const size_t json_overhead = std::string_view(R"({"key":"","server":""})").size() + 44 + 6;
  const std::string fits(kSettingsPayloadCapacity - json_overhead, 'h');
  EXPECT_TRUE(EncodeSettingsBlock({fits + ":21900", kKey}));
  // One more host character makes the payload 473 bytes, one over the capacity.
  EXPECT_FALSE(EncodeSettingsBlock({fits + "h:21900", kKey}));
}

TEST(SettingsBlock, DamagedBlocksAreRefused) {
  const size_t version = kSettingsMarkerSize;
  const size_t length = kSettingsMarkerSize + 2;
  const size_t payload = kSettingsHeaderSize;
  // Offset 507, the last payload byte; for kSettings it is zero padding.
  const size_t padding = kSettingsBlockSize - kSettingsChecksumSize - 1;
  // The low byte of the stored CRC.
  const size_t checksum = kSettingsBlockSize - 1;
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
    const base::Error* want;
  };
  // The version case sets the version's low byte to 2. A high length byte of 0xFF makes the length
  // at least 65280, far above 472, so the length check catches it. A low length byte of 10 keeps
  // the length in range, so only the CRC catches it.
  const Case cases[] = {
      {"marker", 3, 'x', &ErrSettingsBlockMarker},
      {"version", version + 1, 2, &ErrSettingsBlockVersion},
      {"length beyond the payload", length, 0xFF, &ErrSettingsBlockLength},
      {"length shortened", length + 1, 10, &ErrSettingsBlockChecksum},
      {"payload byte", payload + 12, 'Z', &ErrSettingsBlockChecksum},
      {"padding byte", padding, 1, &ErrSettingsBlockChecksum},
      {"checksum byte", checksum, 0, &ErrSettingsBlockChecksum},
  };
  for (const Case& c : cases) {
    SettingsBlock block = Encoded();
    // Makes sure each change really alters the byte; an unchanged byte would leave the block valid
    // and the case would prove nothing.
    ASSERT_NE(block[c.offset], c.value) << c.name;
    block[c.offset] = c.value;
    auto parsed = ParseSettingsBlock(block);
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_TRUE(parsed.error().Is(*c.want)) << c.name << ": " << parsed.error().Text();
  }
  const SettingsBlock whole = Encoded();
  // 511 bytes are too few for a block, which is reported as a marker error.
  auto cut = ParseSettingsBlock(base::ByteSpan(whole).first(kSettingsBlockSize - 1));
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().Is(ErrSettingsBlockMarker));
}

// Blocks sealed correctly whose payload is no usable pair of settings.
TEST(SettingsBlock, SealedButInvalidPayloadIsRefused) {
  // Each payload is sealed with a correct CRC, so only the JSON and validity checks can refuse it:
  // not JSON, not an object, no key, a short key, no port, a non-string server.
  const std::string payloads[] = {
      "not json",
      "[1,2]",
      R"({"server":"host.example:21900"})",
      R"({"server":"host.example:21900","key":"AAEC"})",
      std::string(R"({"server":"host.example","key":")") + kKey + "\"}",
      std::string(R"({"server":7,"key":")") + kKey + "\"}",
  };
  for (const std::string& p : payloads) {
    auto parsed = ParseSettingsBlock(detail::SealBlock(SettingsMarkerBytes(), p));
    ASSERT_FALSE(parsed) << p;
    EXPECT_TRUE(parsed.error().Is(ErrSettingsBlockContent)) << p << ": " << parsed.error().Text();
  }
}

TEST(SettingsBlock, FindReportsEveryMarker) {
  const SettingsBlock block = Encoded();
  // A filler image; the first search must find nothing.
  base::Bytes image(3000, 0x90);
  EXPECT_TRUE(FindSettingsBlocks(image).empty());

  // An odd offset, showing that the search needs no alignment.
  std::copy(block.begin(), block.end(), image.begin() + 1001);
  EXPECT_EQ(FindSettingsBlocks(image), std::vector<size_t>{1001});

  const SettingsBlock empty = EmptySettingsBlock();
  // The unfilled block carries the same marker, so both offsets are reported, in ascending order.
  std::copy(empty.begin(), empty.end(), image.begin() + 2400);
  EXPECT_EQ(FindSettingsBlocks(image), (std::vector<size_t>{1001, 2400}));

  // A marker cut short by the end of the file is no block.
  base::Bytes tail(image.begin(), image.begin() + 2400 + kSettingsMarkerSize - 1);
  // tail stops one byte short of completing the second marker, so only offset 1001 remains.
  EXPECT_EQ(FindSettingsBlocks(tail), std::vector<size_t>{1001});
}

// This test program links the reading side, like every product: its file holds
// exactly one block, not filled in, that the build neither dropped nor merged.
TEST(SettingsBlock, ThisExecutableHoldsOneReservedBlock) {
  auto exe = ExecutablePath();
  ASSERT_TRUE(exe) << exe.error().Text();
  const std::string file = base::testing::ReadFileText(*exe);
  ASSERT_FALSE(file.empty());
  const base::ByteSpan image = base::AsBytes(file);
  // A single match means the reserved block is linked in once and nothing else in the file
  // contains the marker.
  const std::vector<size_t> found = FindSettingsBlocks(image);
  ASSERT_EQ(found.size(), 1u);
  // ParseSettingsBlock needs 512 bytes from the found offset, so the block must lie wholly inside
  // the file.
  auto parsed = ParseSettingsBlock(image.subspan(found[0]));
  ASSERT_TRUE(parsed) << parsed.error().Text();
  // The block found is the unfilled one, with length 0.
  EXPECT_FALSE(parsed->has_value());
}

}  // namespace
}  // namespace quillmoor::config
