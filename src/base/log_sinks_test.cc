/*
 * Checks the three text forms against fixed expected lines in a fixed time zone, then the file
 * sinks: creation with private modes, appending when a sink is opened again, crash entries with
 * their detail, rotation to ".1", cutting an entry longer than the cap, moving aside an oversized
 * file found at opening, and errors for unusable paths. The file tests work in a temporary folder
 * named per run, removed before and after each test.
 */
#include "base/log_sinks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/testing/file_text.h"
#include "base/testing/scoped_zone.h"
#include "base/utf8_path.h"

namespace quillmoor::base {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 2000-02-29 00:00:00.123 UTC; 2000-02-28 21:00:00.123 at three hours west.
const WallTime kTime = WallTime(std::chrono::seconds(951782400)) + 123ms;

TEST(LogForms, EachFormWritesTheEntryItsFileExpects) {
  testing::ScopedZone zone("QMT+3");
  // The line breaks in the text would forge a second entry; the detail is kept.
  const LogEntry entry{LogLevel::kWarning, kTime, "disco\ncheio\r", "#0 f\r\n#1 g"};
  const struct {
    LogForm form;
    const char* text;
  } cases[] = {
      {LogForm::kStandard, "2000-02-28 21:00:00.123 WARN disco cheio \n"},
      {LogForm::kDated, "2000/02/28 21:00:00 disco cheio \n"},
      {LogForm::kCrash, "2000-02-28T21:00:00-03:00  disco cheio \r\n#0 f\r\n#1 g\r\n"},
  };
  for (const auto& c : cases) {
    // The form is printed as a number so that a failure names its case.
    EXPECT_EQ(FormatLogEntry(entry, c.form), c.text) << static_cast<int>(c.form);
  }
}

TEST(LogForms, StandardFormNamesEveryLevel) {
  const struct {
    LogLevel level;
    const char* name;
  } cases[] = {{LogLevel::kDebug, " DEBUG x\n"},
               {LogLevel::kInfo, " INFO x\n"},
               {LogLevel::kWarning, " WARN x\n"},
               {LogLevel::kError, " ERROR x\n"},
               {LogLevel::kFatal, " FATAL x\n"}};
  for (const auto& c : cases) {
    // Only the end of the line is checked, so the timestamp's zone does not matter.
    const std::string line = FormatLogEntry({c.level, kTime, "x", {}}, LogForm::kStandard);
    EXPECT_TRUE(line.ends_with(c.name)) << line;
  }
}

class FileSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed keeps concurrent runs apart; the "ç" passes a non-ASCII name through the
    // UTF-8 path conversions.
    dir_ = fs::temp_directory_path() /
           PathFromUtf8("qm_sinks_ç_" +
                        std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void Write(const LogSink& sink, std::string_view text) {
    sink({LogLevel::kInfo, kTime, text, {}});
  }

  fs::path dir_;
};

TEST_F(FileSinkTest, ServiceLogIsCreatedPrivateAndAppendedTo) {
  const fs::path folder = dir_ / "config";
  {
    auto sink = ServiceLogSink(Utf8OfPath(folder));
    ASSERT_TRUE(sink) << sink.error().Text();
    // The first sink is destroyed at the end of this block, closing its file before the second
    // opening.
    Write(*sink, "agente iniciado na sessão 1 (pid 42)");
  }
  // A second opening (the service started again) keeps what was there.
  auto again = ServiceLogSink(Utf8OfPath(folder));
  ASSERT_TRUE(again);
  Write(*again, "serviço parando");
  const fs::path file = folder / "servico.log";
  const std::string text = testing::ReadFileText(file);
  // Formatting an empty text gives "<stamp> \n"; dropping the '\n' leaves the prefix that every
  // line starts with.
  const std::string stamp = FormatLogEntry({LogLevel::kInfo, kTime, "", {}}, LogForm::kDated);
  EXPECT_EQ(text, stamp.substr(0, stamp.size() - 1) + "agente iniciado na sessão 1 (pid 42)\n" +
                      stamp.substr(0, stamp.size() - 1) + "serviço parando\n");
#ifndef _WIN32
  // Permission bits are checked only where POSIX modes apply.
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
#endif
}

TEST_F(FileSinkTest, CrashLogAppendsOneEntryPerFault) {
  auto sink = CrashLogSink(Utf8OfPath(dir_));
  ASSERT_TRUE(sink) << sink.error().Text();
  (*sink)({LogLevel::kFatal, kTime, "primeira", "#0 a"});
  (*sink)({LogLevel::kError, kTime, "segunda", "#0 b"});
  const std::string text = testing::ReadFileText(dir_ / "erro.log");
  const std::string stamp = FormatLogEntry({LogLevel::kInfo, kTime, "", {}}, LogForm::kCrash);
  // The crash prefix runs up to and including the two spaces after the timestamp.
  const std::string prefix = stamp.substr(0, stamp.find("  ") + 2);
  EXPECT_EQ(text, prefix + "primeira\r\n#0 a\r\n" + prefix + "segunda\r\n#0 b\r\n");
}

TEST_F(FileSinkTest, AFullFileMovesToDotOneAndTheLogStaysBounded) {
  fs::create_directories(dir_);
  const fs::path file = dir_ / "x.log";
  const fs::path old = dir_ / "x.log.1";
  auto sink = FileSink(Utf8OfPath(file), {.form = LogForm::kDated, .max_bytes = 100});
  ASSERT_TRUE(sink);
  // Example: the dated stamp "YYYY/MM/DD HH:MM:SS " is 20 bytes; with "linha 00" and '\n', a line
  // is 29 bytes, so three lines make 87 and four make 116.
  const size_t line_size = FormatLogEntry({LogLevel::kInfo, kTime, "linha 00", {}}, LogForm::kDated).size();
  ASSERT_LT(line_size * 3, 100u);
  ASSERT_GT(line_size * 4, 100u);
  // Three lines fit in 100 bytes: lines 0-2, 3-5, 6-8, 9 (".1" replaced twice).
  for (int i = 0; i < 10; ++i) Write(*sink, "linha 0" + std::to_string(i));
  const std::string current = testing::ReadFileText(file);
  const std::string moved = testing::ReadFileText(old);
  EXPECT_LE(current.size(), 100u);
  EXPECT_LE(moved.size(), 100u);
  EXPECT_TRUE(current.ends_with(" linha 09\n")) << current;
  EXPECT_EQ(current.find("linha 08"), std::string::npos) << current;
  EXPECT_NE(moved.find(" linha 06\n"), std::string::npos) << moved;
  EXPECT_TRUE(moved.ends_with(" linha 08\n")) << moved;
  EXPECT_EQ(moved.find("linha 05"), std::string::npos) << moved;

  // An entry longer than the cap is cut to it.
  Write(*sink, std::string(500, 'z'));
  // The file holds 29 bytes, and 29 + 100 passes the cap, so it rotates and the cut entry alone
  // fills the new file to exactly 100.
  EXPECT_EQ(testing::ReadFileText(file).size(), 100u);
}

TEST_F(FileSinkTest, AnOversizedFileFoundAtOpeningIsMovedAside) {
  fs::create_directories(dir_);
  const fs::path file = dir_ / "x.log";
  ASSERT_TRUE(testing::WriteFileText(file, std::string(300, 'a') + "\n"));
  // Opening counts the 301 bytes already on disk, so the first write rotates them into ".1".
  auto sink = FileSink(Utf8OfPath(file), {.max_bytes = 200});
  ASSERT_TRUE(sink);
  Write(*sink, "nova");
  EXPECT_TRUE(testing::ReadFileText(file).ends_with(" INFO nova\n"));
  EXPECT_LT(testing::ReadFileText(file).size(), 200u);
  EXPECT_EQ(testing::ReadFileText(dir_ / "x.log.1").size(), 301u);
}

TEST_F(FileSinkTest, AnUnusablePathIsAnError) {
  fs::create_directories(dir_);
  ASSERT_TRUE(testing::WriteFileText(dir_ / "arquivo", "x"));
  // One path lies under a regular file and the other is a folder; each must fail, and its error
  // text must contain the path.
  for (const fs::path& p : {dir_ / "arquivo" / "x.log", dir_}) {
    auto sink = FileSink(Utf8OfPath(p));
    ASSERT_FALSE(sink) << Utf8OfPath(p);
    EXPECT_NE(sink.error().Text().find(Utf8OfPath(p)), std::string::npos) << sink.error().Text();
  }
}

}  // namespace
}  // namespace quillmoor::base
