#include "base/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "base/utf8_path.h"

namespace quillmoor::base {
namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogSink([this](LogLevel, std::string_view line) { lines_.emplace_back(line); });
  }
  void TearDown() override {
    SetLogSink({});
    SetLogLevel(LogLevel::kInfo);
  }
  std::vector<std::string> lines_;  // written under the logger's lock
};

TEST_F(LogTest, LevelsFilterAndDebugIsOffByDefault) {
  EXPECT_EQ(GetLogLevel(), LogLevel::kInfo);
  LogDebug("hidden");
  LogInfo("port ", 21900, " ok");
  LogError("falhou");
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_TRUE(std::regex_match(
      lines_[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} INFO port 21900 ok)")))
      << lines_[0];
  EXPECT_TRUE(lines_[1].ends_with(" ERROR falhou"));
  SetLogLevel(LogLevel::kDebug);
  LogDebug("visible");
  SetLogLevel(LogLevel::kOff);
  LogError("nothing");
  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_TRUE(lines_[2].ends_with(" DEBUG visible"));
}

TEST_F(LogTest, LineBreaksCannotForgeEntries) {
  LogWarning("user\n2026-01-01 00:00:00.000 ERROR fake");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0].find('\n'), std::string::npos);
}

TEST_F(LogTest, FileSinkAppendsWholeLinesFromManyThreads) {
  // A non-ASCII name: the path arrives as UTF-8 text on every platform.
  auto path = std::filesystem::temp_directory_path() /
              PathFromUtf8("qm_log_teste_ç_" +
                           std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".log");
  std::filesystem::remove(path);
  ASSERT_TRUE(LogToFile(Utf8OfPath(path)));
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < 50; ++i) LogInfo("thread ", t, " line ", i);
      });
    }
  }
  SetLogSink({});
  int n = 0;
  {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      ++n;
      EXPECT_TRUE(std::regex_search(line, std::regex(R"( INFO thread \d line \d+$)"))) << line;
    }
  }
  EXPECT_EQ(n, 200);
  std::filesystem::remove(path);
  EXPECT_FALSE(LogToFile("/nonexistent-dir/x/y.log"));
}

}  // namespace
}  // namespace quillmoor::base
