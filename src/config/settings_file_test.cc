/*
 * Checks ParseSettings on JSON texts, ReadSettingsFile on real files in a temporary directory for
 * each test, and that SettingsFileOnce reads once even when its first calls race.
 */
#include "config/settings_file.h"

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quillmoor::config {
namespace {

namespace fs = std::filesystem;

}  // namespace

// Defined in the config namespace so googletest finds it by argument-dependent lookup and prints
// FileConfig values in failure messages.
void PrintTo(const FileConfig& c, std::ostream* os) {
  *os << "{server: \"" << c.server << "\", key: \"" << c.key << "\"}";
}

namespace {

TEST(ParseSettings, ValuesAndMalformedText) {
  struct Case {
    const char* text;
    FileConfig want;
  };
  // The second case shows that a null server counts as absent, other keys are ignored and spaces
  // inside key are kept; the BOM case relies on nlohmann's parser skipping a leading UTF-8
  // byte-order mark.
  const Case cases[] = {
      {R"({"server":"a.example:1","key":"k"})", {"a.example:1", "k"}},
      {R"({"key":" k ","other":[1,2],"server":null})", {"", " k "}},
      {R"({})", {}},
      {R"({"server":"a:1")", {}},               // cut short
      {R"(["server","a:1"])", {}},               // not an object
      {R"({"server":1,"key":"k"})", {}},         // wrong type
      {"", {}},
      // Notepad may save with a UTF-8 byte-order mark; it is skipped.
      {"\xEF\xBB\xBF{\"server\":\"bom:1\"}", {"bom:1", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSettings(c.text), c.want) << c.text;
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Named after the current test so tests do not share a directory; removing it first clears
    // anything left by an earlier run.
    dir_ = fs::temp_directory_path() / (std::string("qm_config_") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const fs::path& p, const std::string& text) {
    // The temporary stream is flushed and closed at the end of the statement, before any read of
    // the file.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  }
  fs::path dir_;
};

using ReadSettingsFileTest = TempDir;

TEST_F(ReadSettingsFileTest, MissingTooLargeAndGoodFiles) {
  EXPECT_EQ(ReadSettingsFile(dir_ / "absent.json"), FileConfig{});
  EXPECT_EQ(ReadSettingsFile(dir_), FileConfig{});  // a directory

  const std::string good = R"({"server":"s:1","key":"k"})";
  Write(dir_ / "good.json", good);
  EXPECT_EQ(ReadSettingsFile(dir_ / "good.json"), (FileConfig{"s:1", "k"}));

  // Valid JSON padded with spaces to just within and just beyond the limit.
  Write(dir_ / "at_limit.json", good + std::string(kMaxSettingsFileSize - good.size(), ' '));
  // This file is exactly kMaxSettingsFileSize bytes and still parses; the next one is one byte
  // over and must come back empty.
  EXPECT_EQ(ReadSettingsFile(dir_ / "at_limit.json"), (FileConfig{"s:1", "k"}));
  Write(dir_ / "over_limit.json", good + std::string(kMaxSettingsFileSize + 1 - good.size(), ' '));
  EXPECT_EQ(ReadSettingsFile(dir_ / "over_limit.json"), FileConfig{});
}

using SettingsFileOnceTest = TempDir;

TEST_F(SettingsFileOnceTest, ReadsOnceAndKeepsTheValues) {
  const fs::path path = dir_ / kSettingsFileName;
  Write(path, R"({"server":"first:1"})");
  std::atomic<int> locates{0};
  SettingsFileOnce file([&]() -> base::Result<fs::path> {
    ++locates;
    return path;
  });
  // Four threads race on the first Get, and each must see the first contents.
  std::vector<std::jthread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] { EXPECT_EQ(file.Get().server, "first:1"); });
  }
  // A jthread joins when destroyed, so clear waits for every reader before the file is rewritten.
  readers.clear();
  Write(path, R"({"server":"second:2"})");
  EXPECT_EQ(file.Get().server, "first:1");
  fs::remove(path);
  EXPECT_EQ(file.Get().server, "first:1");
  // A single call of the locate function shows the file was read once despite the racing calls.
  EXPECT_EQ(locates.load(), 1);
}

TEST(SettingsFileOnce, UnknownExecutablePathLeavesValuesEmpty) {
  SettingsFileOnce file([]() -> base::Result<fs::path> { return base::Fail("sem caminho"); });
  EXPECT_EQ(file.Get(), FileConfig{});
}

}  // namespace
}  // namespace quillmoor::config
