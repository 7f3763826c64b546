// The public settings calls against a real "quillmoor.json" beside this test
// executable. This is the only test of the binary that calls them, so its first
// call is the one that reads the file.
#include "config/settings.h"

#include <fstream>

#include <gtest/gtest.h>

#include "config/env.h"
#include "config/exe_path.h"

namespace quillmoor::config {
namespace {

namespace fs = std::filesystem;

constexpr char kKey32[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

// Writes a file for the life of the object and removes it afterwards.
class ScopedFile {
 public:
  ScopedFile(fs::path path, const std::string& text) : path_(std::move(path)) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
  }
  ~ScopedFile() {
    std::error_code ec;
    fs::remove(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(Settings, FileBesideTheExecutableThenEnvironment) {
  auto exe = ExecutablePath();
  ASSERT_TRUE(exe) << exe.error().Text();
  ASSERT_TRUE(fs::exists(*exe)) << exe->string();
  ScopedFile file(exe->parent_path() / "quillmoor.json",
                  std::string(R"({"server":"file.example:7","key":")") + kKey32 + R"("})");
  UnsetEnv(kServerEnv);
  UnsetEnv(kServerKeyEnv);

  EXPECT_EQ(Server(), "file.example:7");
  auto key = ServerKey();
  ASSERT_TRUE(key) << key.error().Text();
  EXPECT_EQ((*key)[31], 0x1F);

  // A changed file changes nothing in this process.
  { std::ofstream(file.path(), std::ios::trunc) << R"({"server":"changed.example:8"})"; }
  EXPECT_EQ(Server(), "file.example:7");

  // The environment is read at every call.
  SetEnv(kServerEnv, "  env.example:9 ");
  EXPECT_EQ(Server(), "env.example:9");
  SetEnv(kServerEnv, " ");
  EXPECT_EQ(Server(), "file.example:7");
  SetEnv(kServerKeyEnv, "AAEC");
  EXPECT_TRUE(ServerKey().error().Is(ErrServerKeyInvalid));
  UnsetEnv(kServerEnv);
  UnsetEnv(kServerKeyEnv);

  SetEnv(kProfileEnv, " Filial Sé ");
  EXPECT_EQ(Profile(), "FilialS");
  SetEnv(kProfileEnv, "...");
  EXPECT_EQ(Profile(), "");
  UnsetEnv(kProfileEnv);
  EXPECT_EQ(Profile(), "");
}

TEST(Settings, BuiltInServerHasTheRendezvousPort) {
  const std::string_view s = BuiltinServer();
  ASSERT_GT(s.size(), 6u);
  EXPECT_TRUE(s.ends_with(":21900")) << s;
}

}  // namespace
}  // namespace quillmoor::config
