#pragma once
// Sinks for the logger (log.h) and the text forms they write.
//
//   standard   "2026-01-31 14:05:09.123 INFO text"          standard error, the server
//   dated      "2026/01/31 14:05:09 text"                   the service's "servico.log"
//   crash      "2026-01-31T14:05:09-03:00  fault\r\n"        "erro.log": one entry per
//              "<stack trace>\r\n"                           fault, to the second, RFC 3339
//
// Each entry's text is flattened to one line (a line break would forge another
// entry); only the crash form writes the entry's detail, as given.
//
// A file sink never lets its file grow past its cap (1 MiB by default): the entry
// that would cross it first moves the file to "<name>.1" (replacing an older one)
// and starts the file afresh, so a log takes at most twice the cap on disk. An
// entry longer than the cap is cut to it.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/log.h"

namespace quillmoor::base {

inline constexpr std::string_view kServiceLogName = "servico.log";
inline constexpr std::string_view kCrashLogName = "erro.log";
inline constexpr uint64_t kLogFileMaxBytes = 1 << 20;

enum class LogForm { kStandard, kDated, kCrash };

// The entry as `form` writes it, line ending included.
std::string FormatLogEntry(const LogEntry& entry, LogForm form);

// Writes the standard form to standard error.
LogSink StderrSink();

struct FileSinkOptions {
  LogForm form = LogForm::kStandard;
  uint64_t max_bytes = kLogFileMaxBytes;
};

// Appends entries to the file at `path`, created with mode 0600 (its folder with
// 0700) when missing, and flushes each entry. An error when it cannot be opened.
// The sink is safe to call from several threads, also outside the logger.
Result<LogSink> FileSink(const std::string& path, FileSinkOptions options = {});

// "servico.log" in `dir`, dated lines. When it cannot be opened, the caller keeps
// the standard-error sink, so the lines still go somewhere.
Result<LogSink> ServiceLogSink(const std::string& dir);
// "erro.log" in `dir`, crash entries. Attached at kFatal it receives what Fatal
// reports; a fault the program survives (one in a window handler) is written by
// calling it directly.
Result<LogSink> CrashLogSink(const std::string& dir);

}  // namespace quillmoor::base
