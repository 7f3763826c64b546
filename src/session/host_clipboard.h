#pragma once
// The host's clipboard watcher: polls the clipboard's sequence number and tells
// the viewer about new text ("clip") or files ("clipremote"), skipping what just
// came from the viewer (the host's last_clip / last_files memory).

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "session/host.h"

namespace quillmoor::session {

// Paths joined by line feeds: the form compared for file lists.
std::string JoinLines(const std::vector<std::string>& paths);

// Total size in bytes of regular files at `paths` (folders: every regular file
// beneath them); anything that cannot be examined counts 0.
int64_t TotalSize(const std::vector<std::string>& paths);

// Runs while it lives, on a task of its own, when the platform has a clipboard
// (otherwise it does nothing). The destructor stops and joins the task.
//
// The task sleeps on a base::Context rather than on a std::stop_token: with the
// MinGW-w64 GCC 12 library, a stop request that meets a stop-token wait just as
// it ends can leave the waiting thread blocked for ever (the library's atomic
// wait loses the wake-up on a platform without futexes).
class ClipboardWatcher {
 public:
  ClipboardWatcher(Host& host, uint32_t seq);
  ~ClipboardWatcher();
  ClipboardWatcher(const ClipboardWatcher&) = delete;
  ClipboardWatcher& operator=(const ClipboardWatcher&) = delete;

  // One poll; public for tests that drive the watcher step by step.
  static void Poll(Host& host, uint32_t& last_seq);

 private:
  base::ContextPtr stop_ = base::Context::New();
  std::thread task_;
};

}  // namespace quillmoor::session
