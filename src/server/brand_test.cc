/*
 * Tests branding on synthetic images. Image builds a buffer of 0xCC filler with settings blocks at
 * offsets 100, 1100 and onward, and Damaged flips one bit of an empty block. The BrandImage tests
 * check that only the block's bytes change, that a branded image can be branded again, and which
 * error each unbrandable image yields. BrandFileTest runs BrandFile in a folder made for each test
 * and counts its entries to show that no temporary file is left and that a refusal leaves the
 * earlier output alone. The DefaultBrandAddress test accepts any non-wildcard host for a wildcard
 * listen address.
 */
#include "server/brand.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "base/testing/file_text.h"

namespace quillmoor::server {
namespace {

namespace fs = std::filesystem;

constexpr char kKey[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
const config::ServerSettings kSettings{"support.example.com:21900", kKey};

config::SettingsBlock Encoded(const config::ServerSettings& s) {
  auto block = config::EncodeSettingsBlock(s);
  EXPECT_TRUE(block) << block.error().Text();
  // On failure a default block is returned so the test goes on after the EXPECT records the error.
  return block ? *block : config::SettingsBlock{};
}

// An "executable": filler with the given blocks at 100, 1100, ...
base::Bytes Image(std::initializer_list<config::SettingsBlock> blocks) {
  // With one block the image is 1200 bytes and the block starts at 100; with none it is 200 bytes
  // of filler only.
  base::Bytes image(200 + 1000 * blocks.size(), 0xCC);
  size_t at = 100;
  for (const auto& b : blocks) {
    std::copy(b.begin(), b.end(), image.begin() + static_cast<ptrdiff_t>(at));
    at += 1000;
  }
  return image;
}

config::SettingsBlock Damaged() {
  config::SettingsBlock b = config::EmptySettingsBlock();
  // The case table expects this flipped byte to be reported as ErrSettingsBlockChecksum.
  b[200] ^= 1;
  return b;
}

TEST(BrandImage, FillsTheOneBlockAndNothingElse) {
  const base::Bytes image = Image({config::EmptySettingsBlock()});
  auto branded = BrandImage(image, Encoded(kSettings));
  ASSERT_TRUE(branded) << branded.error().Text();
  ASSERT_EQ(branded->size(), image.size());
  auto parsed = config::ParseSettingsBlock(base::ByteSpan(*branded).subspan(100));
  // ParseSettingsBlock yields a result holding an optional: the outer check is for a successful
  // parse, the inner one for a filled rather than empty block.
  ASSERT_TRUE(parsed && parsed->has_value());
  EXPECT_EQ(**parsed, kSettings);
  // Outside the block every byte is the input's.
  for (size_t i = 0; i < image.size(); ++i) {
    // Only bytes inside the block, from offset 100 up to 100 plus kSettingsBlockSize, may differ.
    if (i < 100 || i >= 100 + config::kSettingsBlockSize) {
      ASSERT_EQ((*branded)[i], image[i]) << i;
    }
  }

  // A branded copy can be branded again for another server.
  const config::ServerSettings other{"10.1.2.3:4000", kKey};
  // This shows that BrandImage replaces an already filled block, not only an empty one.
  auto again = BrandImage(*branded, Encoded(other));
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_EQ(**config::ParseSettingsBlock(base::ByteSpan(*again).subspan(100)), other);
}

TEST(BrandImage, RefusesFilesItCannotBrandSafely) {
  struct Case {
    const char* name;
    base::Bytes image;
    const base::Error* want;
  };
  // Each case names the exact error that branded.error().Is must match, as a pointer to the shared
  // error object.
  const Case cases[] = {
      {"no block", Image({}), &ErrBrandNoBlock},
      {"two blocks", Image({config::EmptySettingsBlock(), config::EmptySettingsBlock()}),
       &ErrBrandManyBlocks},
      {"damaged block", Image({Damaged()}), &config::ErrSettingsBlockChecksum},
  };
  for (const Case& c : cases) {
    auto branded = BrandImage(c.image, Encoded(kSettings));
    ASSERT_FALSE(branded) << c.name;
    EXPECT_TRUE(branded.error().Is(*c.want)) << c.name << ": " << branded.error().Text();
  }
}

class BrandFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep parallel runs and separate tests out of each other's
    // folders; remove_all first clears anything left by an earlier run that stopped early.
    dir_ = fs::temp_directory_path() /
           ("brand_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }
  size_t FilesInDir() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
};

TEST_F(BrandFileTest, WritesAnExecutableCopy) {
  const base::Bytes image = Image({config::EmptySettingsBlock()});
  ASSERT_TRUE(base::testing::WriteFileText(Path("in.exe"), base::AsChars(image)));
  auto st = BrandFile(Path("in.exe"), Path("out.exe"), kSettings);
  ASSERT_TRUE(st) << st.error().Text();
  const std::string out = base::testing::ReadFileText(Path("out.exe"));
  EXPECT_EQ(out, base::AsChars(*BrandImage(image, Encoded(kSettings))));
  EXPECT_EQ(base::testing::ReadFileText(Path("in.exe")), base::AsChars(image));
  struct stat s {};
  ASSERT_EQ(stat(Path("out.exe").c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0755u);
  // Exactly in.exe and out.exe are left in the folder.
  EXPECT_EQ(FilesInDir(), 2u);  // no temporary file left
}

TEST_F(BrandFileTest, RefusalLeavesTheOutputAsItWas) {
  ASSERT_TRUE(base::testing::WriteFileText(Path("in.exe"), base::AsChars(Image({Damaged()}))));
  ASSERT_TRUE(base::testing::WriteFileText(Path("out.exe"), "previous copy"));
  auto st = BrandFile(Path("in.exe"), Path("out.exe"), kSettings);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(config::ErrSettingsBlockChecksum)) << st.error().Text();
  // The error wraps the input path, so the message names the file that could not be branded.
  EXPECT_NE(st.error().Text().find("in.exe"), std::string::npos) << st.error().Text();
  EXPECT_EQ(base::testing::ReadFileText(Path("out.exe")), "previous copy");
  EXPECT_EQ(FilesInDir(), 2u);

  EXPECT_FALSE(BrandFile(Path("missing.exe"), Path("new.exe"), kSettings));
  // Unusable settings are refused before the input is read.
  auto bad = BrandFile(Path("in.exe"), Path("new.exe"), {"no-port", kKey});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Is(config::ErrSettingsInvalid)) << bad.error().Text();
  EXPECT_TRUE(bad.error().Text().starts_with("no-port: ")) << bad.error().Text();
  EXPECT_FALSE(fs::exists(Path("new.exe")));
  // An output folder that does not exist: nothing is written anywhere.
  EXPECT_FALSE(BrandFile(Path("in.exe"), Path("nowhere/out.exe"), kSettings));
  EXPECT_EQ(FilesInDir(), 2u);
}

TEST(DefaultBrandAddress, NamedHostKeptWildcardBecomesThisMachine) {
  EXPECT_EQ(*DefaultBrandAddress("192.0.2.7:21900"), "192.0.2.7:21900");
  EXPECT_EQ(*DefaultBrandAddress("support.example.com:3000"), "support.example.com:3000");
  for (const char* listen : {"0.0.0.0:21900", ":21900", "[::]:21900"}) {
    auto addr = DefaultBrandAddress(listen);
    ASSERT_TRUE(addr) << listen << ": " << addr.error().Text();
    EXPECT_TRUE(addr->ends_with(":21900")) << *addr;
    // 6 is the length of ":21900".
    const std::string host = addr->substr(0, addr->size() - 6);
    EXPECT_FALSE(host.empty() || host == "0.0.0.0" || host == "::") << *addr;
  }
  EXPECT_FALSE(DefaultBrandAddress("no port"));
}

}  // namespace
}  // namespace quillmoor::server
