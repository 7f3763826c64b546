#include "base/log.h"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/log_sinks.h"
#include "base/testing/file_text.h"
#include "base/utf8_path.h"

namespace quillmoor::base {
namespace {

namespace fs = std::filesystem;

// Records what reached it as "LEVEL text", in order.
struct Recorder {
  LogSink Sink() {
    return [this](const LogEntry& e) {
      lines.push_back(std::string(LogLevelName(e.level)) + " " + std::string(e.text));
    };
  }
  std::vector<std::string> lines;  // written under the logger's lock
};

// Keeps standard error quiet during a test and restores it after.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogSinkLevel(kStderrSink, LogLevel::kOff); }
  void TearDown() override { SetLogSinkLevel(kStderrSink, LogLevel::kInfo); }
};

TEST_F(LogTest, EachSinkGetsTheLevelsItAskedFor) {
  // Only standard error at kInfo, as at start: debug is off.
  SetLogSinkLevel(kStderrSink, LogLevel::kInfo);
  EXPECT_FALSE(LogEnabled(LogLevel::kDebug));
  EXPECT_TRUE(LogEnabled(LogLevel::kInfo));
  SetLogSinkLevel(kStderrSink, LogLevel::kOff);
  EXPECT_FALSE(LogEnabled(LogLevel::kFatal));

  Recorder info, debug, errors;
  {
    ScopedLogSink a(info.Sink(), LogLevel::kInfo);
    ScopedLogSink b(debug.Sink(), LogLevel::kDebug);
    ScopedLogSink c(errors.Sink(), LogLevel::kError);
    EXPECT_TRUE(LogEnabled(LogLevel::kDebug));
    LogDebug("d");
    LogInfo("porta ", 21900, " ok");
    LogWarning("w");
    LogError("falhou");
    Log(LogLevel::kOff, "never");
  }
  EXPECT_EQ(info.lines, (std::vector<std::string>{"INFO porta 21900 ok", "WARN w", "ERROR falhou"}));
  EXPECT_EQ(debug.lines,
            (std::vector<std::string>{"DEBUG d", "INFO porta 21900 ok", "WARN w", "ERROR falhou"}));
  EXPECT_EQ(errors.lines, (std::vector<std::string>{"ERROR falhou"}));
  // The scoped sinks are gone: debug is off again.
  EXPECT_FALSE(LogEnabled(LogLevel::kDebug));
}

TEST_F(LogTest, SinksAreRemovedAndChangedByHandle) {
  Recorder first, second;
  const LogSinkId a = AddLogSink(first.Sink());
  const LogSinkId b = AddLogSink(second.Sink());
  EXPECT_NE(a, b);
  LogInfo("both");
  EXPECT_TRUE(RemoveLogSink(a));
  EXPECT_FALSE(RemoveLogSink(a));
  EXPECT_FALSE(SetLogSinkLevel(a, LogLevel::kDebug));
  LogInfo("second only");
  EXPECT_TRUE(SetLogSinkLevel(b, LogLevel::kOff));
  LogError("nobody");
  EXPECT_TRUE(SetLogSinkLevel(b, LogLevel::kDebug));
  LogDebug("debug now");
  EXPECT_TRUE(RemoveLogSink(b));
  EXPECT_EQ(first.lines, (std::vector<std::string>{"INFO both"}));
  EXPECT_EQ(second.lines,
            (std::vector<std::string>{"INFO both", "INFO second only", "DEBUG debug now"}));
}

TEST_F(LogTest, FileSinkTakesWholeLinesFromManyThreads) {
  // A non-ASCII name: the path arrives as UTF-8 text on every platform.
  const fs::path path = fs::temp_directory_path() /
                        PathFromUtf8("qm_log_teste_ç_" +
                                     std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                     ".log");
  fs::remove(path);
  auto sink = FileSink(Utf8OfPath(path));
  ASSERT_TRUE(sink) << sink.error().Text();
  {
    ScopedLogSink attached(std::move(*sink));
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < 50; ++i) LogInfo("thread ", t, " line ", i);
      });
    }
  }
  const std::string text = testing::ReadFileText(path);
  size_t lines = 0;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1, ++lines) {
    const std::string_view line = std::string_view(text).substr(at, end - at);
    EXPECT_NE(line.find(" INFO thread "), std::string_view::npos) << line;
  }
  EXPECT_EQ(lines, 200u);
  fs::remove(path);
}

// Fatal and the terminate handler end the process: each runs in a child.
class FatalDeathTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs SetUp again: the folder must be the same in both, and apart
    // from other builds' runs (the working folder is the test's build folder).
    dir_ = fs::current_path() / "qm_fatal_test";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    LogTest::TearDown();
  }
  fs::path dir_;
};

TEST_F(FatalDeathTest, FatalWritesEverySinkThenRunsTheHookThenAborts) {
  const std::string dir = Utf8OfPath(dir_);
  EXPECT_DEATH(
      {
        SetLogSinkLevel(kStderrSink, LogLevel::kError);
        AddLogSink(*FileSink(dir + "/app.log"), LogLevel::kError);
        AddLogSink(*CrashLogSink(dir), LogLevel::kFatal);
        SetFatalHook([dir](const LogEntry& e) {
          // The hook runs after the sinks: the crash log already holds the entry.
          const bool logged = testing::ReadFileText(PathFromUtf8(dir) / "erro.log").find(e.text) !=
                              std::string::npos;
          testing::WriteFileText(PathFromUtf8(dir) / "hook.txt", logged ? "after" : "before");
        });
        LogInfo("not an error");
        Fatal("tabela corrompida", "#0 f\r\n#1 g");
      },
      "FATAL tabela corrompida");
  EXPECT_EQ(testing::ReadFileText(dir_ / "hook.txt"), "after");
  const std::string app = testing::ReadFileText(dir_ / "app.log");
  EXPECT_NE(app.find(" FATAL tabela corrompida\n"), std::string::npos) << app;
  EXPECT_EQ(app.find("not an error"), std::string::npos) << app;
  const std::string crash = testing::ReadFileText(dir_ / "erro.log");
  EXPECT_TRUE(crash.ends_with("  tabela corrompida\r\n#0 f\r\n#1 g\r\n")) << crash;
}

TEST_F(FatalDeathTest, AFaultInsideASinkAbortsInsteadOfWaitingForItself) {
  // Without the guard this child would wait forever for the logger's lock.
  EXPECT_DEATH(
      {
        AddLogSink([](const LogEntry&) { Fatal("inside a sink"); });
        LogInfo("x");
      },
      "");
}

TEST_F(FatalDeathTest, UncaughtExceptionsReachFatalWithTheirText) {
  const struct {
    const char* name;
    void (*raise)();
    const char* expected;  // on standard error
  } cases[] = {
      {"std::exception", [] { throw std::runtime_error("disco cheio"); },
       "FATAL exce.*o tratada: disco cheio"},
      {"other", [] { throw 42; }, "FATAL exce.* de tipo desconhecido"},
      {"none", [] {}, "FATAL t.*rmino anormal"},
  };
  const std::string dir = Utf8OfPath(dir_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "erro.log");
    auto raise = c.raise;
    EXPECT_DEATH(
        {
          SetLogSinkLevel(kStderrSink, LogLevel::kInfo);
          AddLogSink(*CrashLogSink(dir), LogLevel::kFatal);
          InstallTerminateHandler();
          try {
            raise();
            std::terminate();
          } catch (...) {
            std::terminate();
          }
        },
        c.expected);
    // The crash entry carries the stack the fault left from: frame lines between the
    // fault's line and the entry's end. (No ASSERT here: the death test's child runs
    // this loop again up to its own case, where the file does not exist.)
    const std::string crash = testing::ReadFileText(dir_ / "erro.log");
    const size_t first = crash.find("\r\n");
    const std::string stack = first == std::string::npos || crash.size() < first + 4
                                  ? std::string()
                                  : crash.substr(first + 2, crash.size() - first - 4);
    EXPECT_GT(stack.size(), 1u) << crash;
    EXPECT_TRUE(stack.ends_with("\n")) << crash;
  }
}

}  // namespace
}  // namespace quillmoor::base
