/*
 * Keeps one process-wide list of sinks behind a mutex and hands each entry to every sink whose
 * minimum level it reaches. A relaxed atomic copy of the lowest sink level lets LogEnabled and Log
 * skip building text without taking the lock, and every change to the list recomputes that copy
 * under the lock. Fatal dispatches under the lock, runs the hook after releasing it, then aborts.
 * A thread_local flag makes a Fatal raised inside a sink or the hook abort at once rather than
 * wait for the lock this thread already holds.
 */
#include "base/log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

#include "base/local_time.h"
#include "base/log_sinks.h"
#include "base/stack_trace.h"

namespace quillmoor::base {
namespace {

// The id is what FindSink matches; min_level is checked again for each entry in Dispatch.
struct SinkSlot {
  LogSinkId id;
  LogLevel min_level;
  LogSink sink;
};

struct Logger {
  // The stderr sink at kInfo matches lowest_level's starting value, so both agree before anything
  // changes.
  Logger() { sinks.push_back({kStderrSink, LogLevel::kInfo, StderrSink()}); }

  // The lowest level any sink takes; kOff when none takes anything. Under mu.
  void UpdateLowest() {
    // kOff is the largest enumerator, so the minimum picks any real level. Sinks at kOff and
    // kError give kError; when every sink is at kOff, the result is kOff and LogEnabled is false
    // for every level.
    LogLevel lowest = LogLevel::kOff;
    for (const SinkSlot& s : sinks) lowest = std::min(lowest, s.min_level);
    lowest_level.store(lowest, std::memory_order_relaxed);
  }

  std::mutex mu;
  std::vector<SinkSlot> sinks;
  // Ids only grow and are never reused, so a stale handle finds nothing and RemoveLogSink returns
  // false for it.
  LogSinkId next_id = kStderrSink + 1;
  FatalHook fatal_hook;
  // Written only under mu, read without it; a reader may see an older value, but Dispatch still
  // filters each sink by its own level.
  std::atomic<LogLevel> lowest_level{LogLevel::kInfo};
};

Logger& TheLogger() {
  static Logger* logger = new Logger;  // lives past static destruction
  return *logger;
}

// Set while this thread runs the sinks or the fatal hook: a fault raised there must
// not wait for the lock this thread already holds.
thread_local bool in_dispatch = false;

// The flag is cleared in the destructor, so it is also cleared when a sink exits by an exception.
struct DispatchScope {
  DispatchScope() { in_dispatch = true; }
  ~DispatchScope() { in_dispatch = false; }
};

void Dispatch(Logger& l, const LogEntry& entry) {
  DispatchScope scope;
  for (const SinkSlot& s : l.sinks) {
    // A sink at kOff takes nothing; otherwise the entry's level must be at or above the sink's
    // minimum.
    if (s.min_level != LogLevel::kOff && entry.level >= s.min_level) s.sink(entry);
  }
}

SinkSlot* FindSink(Logger& l, LogSinkId id) {
  auto it = std::find_if(l.sinks.begin(), l.sinks.end(), [id](const SinkSlot& s) { return s.id == id; });
  // The pointer goes into the vector and is valid only until the next push or erase, so callers
  // use it before changing the list, under mu.
  return it == l.sinks.end() ? nullptr : &*it;
}

// When std::terminate was reached through an uncaught exception, rethrowing it inside try recovers
// its type so what() can be read; with no current exception, the generic text is used.
void OnTerminate() {
  std::string text = "término anormal do programa";
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      text = std::string("exceção não tratada: ") + ex.what();
    } catch (...) {
      text = "exceção não tratada de tipo desconhecido";
    }
  }
  Fatal(text, CurrentStackTrace());
}

}  // namespace

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug: return "DEBUG";
    case LogLevel::kInfo: return "INFO";
    case LogLevel::kWarning: return "WARN";
    case LogLevel::kError: return "ERROR";
    case LogLevel::kFatal: return "FATAL";
    case LogLevel::kOff: break;
  }
  // kOff and any value outside the enumerators give the empty name.
  return "";
}

LogSinkId AddLogSink(LogSink sink, LogLevel min_level) {
  Logger& l = TheLogger();
  std::lock_guard lock(l.mu);
  const LogSinkId id = l.next_id++;
  l.sinks.push_back({id, min_level, std::move(sink)});
  l.UpdateLowest();
  return id;
}

bool RemoveLogSink(LogSinkId id) {
  Logger& l = TheLogger();
  LogSink removed;  // destroyed after the lock is released (it may close a file)
  std::lock_guard lock(l.mu);
  SinkSlot* slot = FindSink(l, id);
  if (!slot) return false;
  removed = std::move(slot->sink);
  // The slot pointer is turned back into an offset from data() to form the iterator that erase
  // needs.
  l.sinks.erase(l.sinks.begin() + (slot - l.sinks.data()));
  l.UpdateLowest();
  return true;
}

bool SetLogSinkLevel(LogSinkId id, LogLevel min_level) {
  Logger& l = TheLogger();
  std::lock_guard lock(l.mu);
  SinkSlot* slot = FindSink(l, id);
  if (!slot) return false;
  slot->min_level = min_level;
  l.UpdateLowest();
  return true;
}

bool LogEnabled(LogLevel level) {
  // Example: with the lowest level at kInfo, kDebug is off and kWarning is on; kOff is never
  // enabled, whatever the sinks take.
  return level != LogLevel::kOff && level >= TheLogger().lowest_level.load(std::memory_order_relaxed);
}

void LogLine(LogLevel level, std::string_view text) {
  if (!LogEnabled(level)) return;
  // The entry holds a view of the caller's text, valid only during this call, so a sink must copy
  // anything it keeps.
  const LogEntry entry{level, std::chrono::system_clock::now(), text, {}};
  Logger& l = TheLogger();
  std::lock_guard lock(l.mu);
  Dispatch(l, entry);
}

void Fatal(std::string_view text, std::string_view detail) {
  // Shared by all threads, unlike in_dispatch, so a second thread reaching Fatal aborts without
  // reporting.
  static std::atomic<bool> entered{false};
  // A fault inside a sink or the hook, or a second thread failing meanwhile: the
  // first report is the one that counts.
  if (in_dispatch || entered.exchange(true)) std::abort();
  const LogEntry entry{LogLevel::kFatal, std::chrono::system_clock::now(), text, detail};
  Logger& l = TheLogger();
  FatalHook hook;
  {
    std::lock_guard lock(l.mu);
    Dispatch(l, entry);
    // The hook is copied under the lock and run after it is released, so the hook may take the
    // logger's lock; the scope below still turns a Fatal from the hook into an immediate abort.
    hook = l.fatal_hook;
  }
  if (hook) {
    DispatchScope scope;
    hook(entry);
  }
  // Reached with or without a hook.
  std::abort();
}

void SetFatalHook(FatalHook hook) {
  Logger& l = TheLogger();
  std::lock_guard lock(l.mu);
  l.fatal_hook = std::move(hook);
}

void InstallTerminateHandler() { std::set_terminate(OnTerminate); }

std::string LocalTimestamp(WallTime t) {
  // The remainder of the milliseconds modulo 1000 is the fraction: a time 123 ms past a whole
  // second prints ".123".
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
  std::tm tm = LocalCalendarTime(std::chrono::system_clock::to_time_t(t));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms.count() % 1000));
  return buf;
}

std::string LocalTimestamp() { return LocalTimestamp(std::chrono::system_clock::now()); }

}  // namespace quillmoor::base
