#pragma once
// A small thread-safe logger: one entry per event, handed to every sink whose
// minimum level the entry reaches. At start there is one sink, standard error at
// kInfo ("2026-01-31 14:05:09.123 INFO text", local time); programs add file sinks
// (log_sinks.h) and may remove that one. Debug entries reach no sink until one
// asks for them.
//
// Never log secrets: no passwords, keys, pre-shared keys, tokens or message bodies
// that may carry them. Log identifiers, sizes, addresses and error texts only.

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "base/time_text.h"

namespace quillmoor::base {

enum class LogLevel { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3, kFatal = 4, kOff = 5 };

// "DEBUG", "INFO", "WARN", "ERROR", "FATAL"; "" for kOff.
std::string_view LogLevelName(LogLevel level);

struct LogEntry {
  LogLevel level = LogLevel::kInfo;
  WallTime time;
  std::string_view text;    // the event; line breaks are the formatter's to flatten
  std::string_view detail;  // further lines (a stack trace); empty for most entries
};

// Receives each entry the logger dispatches. Called under the logger's lock, so
// entries never interleave; it must not log itself.
using LogSink = std::function<void(const LogEntry&)>;

// A sink's handle, for removing it or changing its level.
using LogSinkId = uint64_t;
// The standard-error sink present at start (at kInfo).
inline constexpr LogSinkId kStderrSink = 1;

// Adds `sink`; it receives the entries at `min_level` and above (kOff: none).
LogSinkId AddLogSink(LogSink sink, LogLevel min_level = LogLevel::kInfo);
// False when no sink has that handle (already removed).
bool RemoveLogSink(LogSinkId id);
bool SetLogSinkLevel(LogSinkId id, LogLevel min_level);

// A sink attached for the life of the object.
class ScopedLogSink {
 public:
  explicit ScopedLogSink(LogSink sink, LogLevel min_level = LogLevel::kInfo)
      : id_(AddLogSink(std::move(sink), min_level)) {}
  ~ScopedLogSink() { RemoveLogSink(id_); }
  ScopedLogSink(const ScopedLogSink&) = delete;
  ScopedLogSink& operator=(const ScopedLogSink&) = delete;
  LogSinkId id() const { return id_; }

 private:
  LogSinkId id_;
};

// True when some sink takes entries at `level`.
bool LogEnabled(LogLevel level);

// Dispatches one entry at `level` with the current time.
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

// The one way out after a fault the program cannot survive: `text` (with `detail`,
// e.g. a stack trace) goes to every sink not set to kOff, then the fatal hook runs,
// then the process aborts. A second fault during this (a sink or the hook failing)
// aborts at once.
[[noreturn]] void Fatal(std::string_view text, std::string_view detail = {});

// Runs inside Fatal after the sinks, with the same entry; an empty function
// removes it. The crash-log writer sets it.
using FatalHook = std::function<void(const LogEntry&)>;
void SetFatalHook(FatalHook hook);

// Routes std::terminate (an exception nobody caught, a throw from a noexcept
// function) to Fatal with the exception's text and the stack trace. Program
// entries call it first thing.
void InstallTerminateHandler();

// "YYYY-MM-DD HH:MM:SS.mmm" of `t` in local time, as used by the log lines.
std::string LocalTimestamp(WallTime t);
std::string LocalTimestamp();

}  // namespace quillmoor::base
