#pragma once
// A small thread-safe logger: one line per event, "2026-01-31 14:05:09.123 INFO text",
// local time. Lines go to stderr unless another sink is set. Debug lines are off
// until SetLogLevel(LogLevel::kDebug).
//
// Never log secrets: no passwords, keys, pre-shared keys, tokens or message bodies
// that may carry them. Log identifiers, sizes, addresses and error texts only.

#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace quillmoor::base {

enum class LogLevel { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3, kOff = 4 };

// Receives each finished line (without the trailing newline). Called under the
// logger's lock, so lines never interleave; it must not log itself.
using LogSink = std::function<void(LogLevel, std::string_view line)>;

// Lines below `level` are dropped. The default is kInfo.
void SetLogLevel(LogLevel level);
LogLevel GetLogLevel();
bool LogEnabled(LogLevel level);

// Replaces the sink; an empty function restores stderr.
void SetLogSink(LogSink sink);
// Appends lines to the file at `path` (created when missing), flushing each line.
Status LogToFile(const std::string& path);

// Writes one line at `level` when enabled.
void LogLine(LogLevel level, std::string_view text);

// Builds the text from the arguments with operator<< only when the level is on.
template <typename... Args>
void Log(LogLevel level, Args&&... args) {
  if (!LogEnabled(level)) return;
  std::ostringstream out;
  (out << ... << std::forward<Args>(args));
  LogLine(level, out.str());
}
template <typename... Args>
void LogDebug(Args&&... args) { Log(LogLevel::kDebug, std::forward<Args>(args)...); }
template <typename... Args>
void LogInfo(Args&&... args) { Log(LogLevel::kInfo, std::forward<Args>(args)...); }
template <typename... Args>
void LogWarning(Args&&... args) { Log(LogLevel::kWarning, std::forward<Args>(args)...); }
template <typename... Args>
void LogError(Args&&... args) { Log(LogLevel::kError, std::forward<Args>(args)...); }

// "YYYY-MM-DD HH:MM:SS.mmm" of the current local time, as used by the log lines.
std::string LocalTimestamp();

}  // namespace quillmoor::base
