/*
 * Tests for protected data, the device key file and the choice of configuration folder. The
 * fixture points both XDG_CONFIG_HOME and APPDATA at a per-test folder, so the same tests run on
 * either platform. It keeps the earlier values and restores them in TearDown, where it also unsets
 * QUILLMOOR_PROFILE and clears MachineMode, since some tests set them. The device key tests go
 * through LoadDeviceKey on a fresh folder, on a Base64 seed file, and on a damaged file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "app/config_dir.h"
#include "app/device_key.h"
#include "app/modes.h"
#include "app/protect.h"
#include "base/testing/under_wine.h"
#include "base/utf8_path.h"
#include "config/env.h"

namespace quillmoor::app {
namespace {

namespace fs = std::filesystem;

class CredentialsTest : public ::testing::Test {
 protected:
  // The folder name carries the test name, and remove_all clears what an earlier run of the same
  // test left behind.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qm-cred-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "xdg");
    // The user configuration folder of either platform.
    for (const char* var : {"XDG_CONFIG_HOME", "APPDATA"}) {
      // The earlier value is kept so TearDown can put it back.
      saved_.emplace_back(var, config::GetEnv(var));
      config::SetEnv(var, (dir_ / "xdg").string());
    }
  }
  void TearDown() override {
    for (const auto& [var, value] : saved_) config::SetEnv(var, value);
    config::UnsetEnv("QUILLMOOR_PROFILE");
    MachineMode = false;
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::vector<std::pair<const char*, std::string>> saved_;
};

TEST_F(CredentialsTest, ProtectRoundTripAndTamperDetection) {
  const std::string secret = "segredo do dispositivo";
  auto blob = ProtectUser(base::AsBytes(secret));
  ASSERT_TRUE(blob) << blob.error().Text();
  // The plain text must not show up verbatim anywhere in the blob.
  EXPECT_EQ(base::AsChars(*blob).find("segredo"), std::string::npos);
  auto plain = Unprotect(*blob);
  ASSERT_TRUE(plain);
  EXPECT_EQ(base::AsChars(*plain), secret);

  (*blob)[blob->size() / 2] ^= 1;
  auto tampered = Unprotect(*blob);
  ASSERT_FALSE(tampered);
  // rfind with position 0 is a prefix test: the error text must begin with "DPAPI: ".
  EXPECT_EQ(tampered.error().Text().rfind("DPAPI: ", 0), 0u);
  // A single byte is shorter than any valid blob.
  EXPECT_FALSE(Unprotect(base::AsBytes("x")));

  // Windows protects an empty input; Wine's data protection refuses one.
  if (!base::testing::UnderWine()) {
    auto empty = ProtectUser({});
    ASSERT_TRUE(empty) << empty.error().Text();
    EXPECT_TRUE(Unprotect(*empty)->empty());
  }
}

TEST_F(CredentialsTest, MachineScopeRoundTrip) {
  MachineMode = true;
  auto blob = Protect(base::AsBytes("m"));
  // Creating the machine key can need administrator rights, so that failure skips the test instead
  // of failing it.
  if (!blob && blob.error().Text().find("Permission denied") != std::string::npos) {
    GTEST_SKIP() << "the machine key needs administrator rights: " << blob.error().Text();
  }
  ASSERT_TRUE(blob) << blob.error().Text();
  auto user = ProtectUser(base::AsBytes("m"));
  ASSERT_TRUE(user);
  // The same plain text protected in the two scopes must give different blobs, and the machine
  // blob must still open.
  EXPECT_NE(*blob, *user);
  EXPECT_EQ(base::AsChars(*Unprotect(*blob)), "m");
}

TEST_F(CredentialsTest, DeviceKeyIsCreatedOnceAndStoredProtected) {
  const std::string dir = (dir_ / "cfg" / "Quillmoor").string();
  auto first = LoadDeviceKey(dir);
  ASSERT_TRUE(first) << first.error().Text();
  auto again = LoadDeviceKey(dir);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  auto stored = ReadSmallFile(dir + "/device.key");
  ASSERT_TRUE(stored);
  // The first 32 bytes of the key are searched for in the stored file and must not be found.
  EXPECT_EQ(std::search(stored->begin(), stored->end(), first->begin(), first->begin() + 32),
            stored->end());  // the seed is not there in the clear
}

TEST_F(CredentialsTest, DeviceKeyAcceptsBase64SeedAndRewritesIt) {
  const std::string dir = dir_.string();
  crypto::Ed25519Seed seed{};
  seed[0] = 42;
  // The leading spaces and the trailing newline exercise the trimming done before Base64 decoding.
  std::ofstream(dir + "/device.key") << "  " << base::Base64Encode(seed) << "\n";
  auto key = LoadDeviceKey(dir);
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, *crypto::Ed25519FromSeed(seed));
  auto rewritten = ReadSmallFile(dir + "/device.key");
  ASSERT_TRUE(rewritten);
  // After loading, the file must hold a protected blob instead of the Base64 text.
  EXPECT_TRUE(Unprotect(*rewritten));
  EXPECT_EQ(*LoadDeviceKey(dir), *key);
}

TEST_F(CredentialsTest, DamagedDeviceKeyIsReplaced) {
  const std::string dir = dir_.string();
  // Neither a protected blob nor 32 bytes of Base64, so a new key is created.
  std::ofstream(dir + "/device.key") << "não é uma chave";
  auto key = LoadDeviceKey(dir);
  ASSERT_TRUE(key) << key.error().Text();
  // The replacement key is the one stored: a second load returns it unchanged.
  EXPECT_EQ(*LoadDeviceKey(dir), *key);
}

TEST_F(CredentialsTest, ConfigDirFollowsProfileAndMachineMode) {
  EXPECT_EQ(ConfigDir(), (dir_ / "xdg" / "Quillmoor").string());
  config::SetEnv("QUILLMOOR_PROFILE", "Loja 2!");
  // The profile "Loja 2!" gives the suffix "-Loja2": the space and the "!" are dropped.
  EXPECT_EQ(ConfigDir(), (dir_ / "xdg" / "Quillmoor-Loja2").string());
  MachineMode = true;
  // In machine mode the folder comes from ProgramData, and the profile set above adds no suffix.
  config::SetEnv("ProgramData", (dir_ / "pd").string());
  EXPECT_EQ(ConfigDir(), (dir_ / "pd" / "Quillmoor").string());
  config::UnsetEnv("ProgramData");
}

TEST_F(CredentialsTest, ConfigFilesLiveUnderANonAsciiUserFolder) {
  // "João Conceição" as the user's folder, as the environment hands it over (UTF-8).
  const fs::path user = dir_ / u8"João Conceição";
  fs::create_directories(user);
  // The environment receives the folder as UTF-8 text, as it would for a real user folder.
  const std::string user_text = base::Utf8OfPath(user);
  config::SetEnv("XDG_CONFIG_HOME", user_text);
  config::SetEnv("APPDATA", user_text);

  const std::string dir = ConfigDir();
  EXPECT_EQ(dir, base::Utf8OfPath(user / "Quillmoor"));
  auto key = LoadDeviceKey(dir);
  ASSERT_TRUE(key) << key.error().Text();
  EXPECT_TRUE(fs::exists(user / "Quillmoor" / "device.key"));  // in that very folder
  EXPECT_EQ(*LoadDeviceKey(dir), *key);
  EXPECT_TRUE(FileExists(FileIn(dir, "device.key")));
  // The removal succeeds here with a false result, as the next check confirms that the file is
  // gone.
  EXPECT_FALSE(RemoveFile(FileIn(dir, "device.key")));
  EXPECT_FALSE(fs::exists(user / "Quillmoor" / "device.key"));
}

}  // namespace
}  // namespace quillmoor::app
