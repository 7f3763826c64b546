/*
 * Turns log entries into one of three text forms and writes them to standard error or to
 * size-capped files. FileSink creates the parent folder when needed, opens a LogFile, and captures
 * it through a shared pointer in the returned sink, so the file lives as long as any copy of the
 * sink. Each LogFile serialises its writes with its own mutex, tracks how many bytes the file
 * holds, and moves the file to "<path>.1" before an entry would pass the cap. The service and
 * crash sinks are FileSink with a fixed file name and form.
 */
#include "base/log_sinks.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/files.h"
#include "base/local_time.h"
#include "base/utf8_path.h"

namespace quillmoor::base {
namespace {

namespace fs = std::filesystem;

// One event, one line: embedded line breaks would forge extra entries.
void AppendFlat(std::string& out, std::string_view text) {
  // Each '\n' or '\r' becomes a space, so "a\r\nb" becomes "a  b".
  for (char c : text) out.push_back(c == '\n' || c == '\r' ? ' ' : c);
}

std::string DatedTimestamp(WallTime t) {
  // Only whole seconds: this form carries no fraction.
  const std::tm tm = LocalCalendarTime(std::chrono::system_clock::to_time_t(t));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// A log file with its cap; every write is whole and flushed.
class LogFile {
 public:
  LogFile(std::string path, FileSinkOptions options) : path_(std::move(path)), options_(options) {}
  ~LogFile() {
    if (file_) std::fclose(file_);
  }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  Status Open() {
    std::lock_guard lock(mu_);
    if (!Reopen()) return Fail("não foi possível abrir o log \"" + path_ + "\"");
    return {};
  }

  void Write(const LogEntry& entry) {
    // Formatting and cutting happen before mu_ is taken, which keeps the locked part to the file
    // work.
    std::string text = FormatLogEntry(entry, options_.form);
    // Example: with a cap of 100, a 500-byte entry keeps its first 100 bytes and loses its line
    // ending.
    if (text.size() > options_.max_bytes) text.resize(options_.max_bytes);
    std::lock_guard lock(mu_);
    // Example: with a cap of 100, a file at 90 bytes and a 20-byte entry give 110, so the file
    // rotates first. When size_ is 0, an empty file always takes the entry.
    if (size_ > 0 && size_ + text.size() > options_.max_bytes) Rotate();
    if (!file_ && !Reopen()) return;  // the folder went away: try again at the next entry
    const size_t written = std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
    // Counting what fwrite reports keeps size_ matched to the bytes actually written.
    size_ += written;
  }

 private:
  bool Reopen() {
    file_ = OpenAppendPrivate(path_);
    if (!file_) return false;
    std::error_code ec;
    const uintmax_t size = fs::file_size(PathFromUtf8(path_), ec);
    // The bytes already on disk count toward the cap, so a file that is already full rotates on
    // its first entry; when the size cannot be read, counting starts at 0.
    size_ = ec ? 0 : size;
    return true;
  }

  // Moves the full file aside; where that fails (another process holds it on
  // Windows), empties it so that the cap still holds.
  void Rotate() {
    std::fclose(file_);
    file_ = nullptr;
    const fs::path path = PathFromUtf8(path_);
    const fs::path old = PathFromUtf8(path_ + ".1");
    std::error_code ec;
    // The remove's error code is overwritten by the rename, so only a failed rename leads to
    // emptying the file.
    fs::remove(old, ec);
    fs::rename(path, old, ec);
    if (ec) fs::resize_file(path, 0, ec);
    // The result is ignored here: a null file_ is opened again by Write.
    Reopen();
  }

  std::mutex mu_;
  const std::string path_;
  const FileSinkOptions options_;
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace

std::string FormatLogEntry(const LogEntry& entry, LogForm form) {
  std::string out;
  switch (form) {
    case LogForm::kStandard:
      out = LocalTimestamp(entry.time);
      out.append(" ").append(LogLevelName(entry.level)).append(" ");
      AppendFlat(out, entry.text);
      out.push_back('\n');
      break;
    case LogForm::kDated:
      out = DatedTimestamp(entry.time) + " ";
      AppendFlat(out, entry.text);
      out.push_back('\n');
      break;
    case LogForm::kCrash:
      out = FormatRFC3339(std::chrono::floor<std::chrono::seconds>(entry.time)) + "  ";
      AppendFlat(out, entry.text);
      // The detail is not flattened; it follows the text on its own lines, with CRLF endings.
      out.append("\r\n").append(entry.detail).append("\r\n");
      break;
  }
  return out;
}

LogSink StderrSink() {
  return [](const LogEntry& entry) {
    const std::string line = FormatLogEntry(entry, LogForm::kStandard);
    // It has no lock of its own; calls made through the logger are serialised by the logger's
    // lock.
    std::fwrite(line.data(), 1, line.size(), stderr);
  };
}

Result<LogSink> FileSink(const std::string& path, FileSinkOptions options) {
  // A bare file name has an empty parent, so no folder is created.
  if (const fs::path dir = PathFromUtf8(path).parent_path(); !dir.empty()) {
    if (auto st = EnsureDir(Utf8OfPath(dir)); !st) return Fail(st.error());
  }
  auto file = std::make_shared<LogFile>(path, options);
  if (auto st = file->Open(); !st) return Fail(st.error());
  return [file](const LogEntry& entry) { file->Write(entry); };
}

Result<LogSink> ServiceLogSink(const std::string& dir) {
  // Only the form is set; the cap stays at the default of kLogFileMaxBytes.
  return FileSink(Utf8OfPath(PathFromUtf8(dir) / PathFromUtf8(kServiceLogName)), {.form = LogForm::kDated});
}

Result<LogSink> CrashLogSink(const std::string& dir) {
  return FileSink(Utf8OfPath(PathFromUtf8(dir) / PathFromUtf8(kCrashLogName)), {.form = LogForm::kCrash});
}

}  // namespace quillmoor::base
