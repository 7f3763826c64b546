#include "base/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

#include "base/local_time.h"
#include "base/utf8_path.h"

namespace quillmoor::base {
namespace {

struct Logger {
  std::mutex mu;
  LogSink sink;  // empty: stderr
  std::atomic<LogLevel> level{LogLevel::kInfo};
};

Logger& TheLogger() {
  static Logger* logger = new Logger;  // lives past static destruction
  return *logger;
}

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug: return "DEBUG";
    case LogLevel::kInfo: return "INFO";
    case LogLevel::kWarning: return "WARN";
    case LogLevel::kError: return "ERROR";
    case LogLevel::kOff: break;
  }
  return "";
}

}  // namespace

void SetLogLevel(LogLevel level) { TheLogger().level.store(level); }
LogLevel GetLogLevel() { return TheLogger().level.load(); }
bool LogEnabled(LogLevel level) {
  return level != LogLevel::kOff && level >= TheLogger().level.load(std::memory_order_relaxed);
}

void SetLogSink(LogSink sink) {
  Logger& l = TheLogger();
  std::lock_guard lock(l.mu);
  l.sink = std::move(sink);
}

Status LogToFile(const std::string& path) {
  auto f = std::make_shared<std::ofstream>(PathFromUtf8(path), std::ios::app | std::ios::binary);
  if (!*f) return Fail("não foi possível abrir o log \"" + path + "\"");
  SetLogSink([f](LogLevel, std::string_view line) {
    f->write(line.data(), static_cast<std::streamsize>(line.size()));
    f->put('\n');
    f->flush();
  });
  return {};
}

std::string LocalTimestamp() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  std::tm tm = LocalCalendarTime(std::chrono::system_clock::to_time_t(now));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms.count() % 1000));
  return buf;
}

void LogLine(LogLevel level, std::string_view text) {
  if (!LogEnabled(level)) return;
  std::string line = LocalTimestamp();
  line.append(" ").append(LevelName(level)).append(" ");
  // One event, one line: embedded line breaks would forge extra entries.
  for (char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  Logger& l = TheLogger();
  std::lock_guard lock(l.mu);
  if (l.sink) {
    l.sink(level, line);
  } else {
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

}  // namespace quillmoor::base
