/*
 * Gives tests a Recorder whose ViewerCallbacks append every event under one mutex, plus WaitUntil
 * to poll until the recorded state meets a condition. Callbacks run on whatever thread the viewer
 * uses, so tests read fields through With, which holds the same lock. Control-type events also go
 * into ctrl_order so their relative order can be checked, while close, pointer, frame and stats
 * events do not.
 */
#pragma once
// Test helper: ViewerCallbacks that record what arrives, and a bounded wait.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session/viewer.h"

namespace quillmoor::session::testing {

// Polls `pred` every 5 ms until it holds or `d` passes; returns its last value.
inline bool WaitUntil(const std::function<bool()>& pred, base::Duration d = base::seconds(10)) {
  const auto end = base::Now() + d;
  while (!pred()) {
    // Checks once more at the deadline, so a condition met during the last sleep still counts.
    if (base::Now() >= end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Everything a viewer reported, in arrival order per kind.
struct Recorder {
  std::mutex mu;
  std::vector<std::string> ctrl_order;  // "info", "chat", "notice", ... as they came
  std::vector<Ctrl> infos;
  std::vector<std::string> chats, notices, clips, closes;
  std::vector<platform::SysInfo> sysinfos;
  std::vector<std::pair<std::vector<std::string>, int64_t>> remote_files;
  std::vector<Pointer> pointers;
  std::vector<Stats> stats;
  int frames = 0;
  int resized = 0;
  int clip_ready = 0;
  int rebooting = 0;

  ViewerCallbacks Callbacks();
  template <typename F>
  auto With(F f) {
    std::lock_guard lock(mu);
    // Returns f's result computed under the lock, so a test should copy out what it needs rather
    // than keep references.
    return f(*this);
  }
};

inline ViewerCallbacks Recorder::Callbacks() {
  // Appends the kind and the data in one locked step, so ctrl_order and the per-kind vectors never
  // disagree.
  auto add = [this](const char* kind, auto fn) {
    std::lock_guard lock(mu);
    ctrl_order.push_back(kind);
    fn();
  };
  ViewerCallbacks cb;
  // Each callback keeps its own copy of add, which points back to this Recorder, so the Recorder
  // must outlive every use of the callbacks.
  cb.OnInfo = [=, this](const Ctrl& c) { add("info", [&] { infos.push_back(c); }); };
  cb.OnChat = [=, this](const std::string& t) { add("chat", [&] { chats.push_back(t); }); };
  cb.OnNotice = [=, this](const std::string& t) { add("notice", [&] { notices.push_back(t); }); };
  cb.OnClipboard = [=, this](const std::string& t) { add("clip", [&] { clips.push_back(t); }); };
  cb.OnClose = [this](const std::string& r) {
    std::lock_guard lock(mu);
    closes.push_back(r);
  };
  cb.OnSysInfo = [=, this](const platform::SysInfo& s) {
    add("sysinfo", [&] { sysinfos.push_back(s); });
  };
  cb.OnRemoteFiles = [=, this](const std::vector<std::string>& p, int64_t n) {
    add("clipremote", [&] { remote_files.emplace_back(p, n); });
  };
  cb.OnClipReady = [=, this] { add("clipfiles", [&] { ++clip_ready; }); };
  cb.OnRebooting = [=, this] { add("reboot", [&] { ++rebooting; }); };
  cb.OnPointer = [this](const Pointer& p) {
    std::lock_guard lock(mu);
    pointers.push_back(p);
  };
  cb.OnFrame = [this](const std::vector<codec::Rect>&, bool r) {
    std::lock_guard lock(mu);
    ++frames;
    // resized counts only the frames flagged as resizing.
    resized += r ? 1 : 0;
  };
  cb.OnStats = [this](const Stats& s) {
    std::lock_guard lock(mu);
    stats.push_back(s);
  };
  return cb;
}

}  // namespace quillmoor::session::testing
