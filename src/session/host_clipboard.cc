/*
 * Polls the clipboard on a task of its own and reports new text as "clip" or new files as
 * "clipremote" with their total size. Each read is compared, under clip_mu, with last_clip or
 * last_files, which the control loop also writes, so content just taken from the viewer is not
 * echoed back.
 */
#include "session/host_clipboard.h"

#include <filesystem>
#include <mutex>

#include "base/utf8_path.h"
#include "session/host_control.h"

namespace quillmoor::session {
namespace fs = std::filesystem;

std::string JoinLines(const std::vector<std::string>& paths) {
  std::string out;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out += '\n';
    out += paths[i];
  }
  return out;
}

namespace {

// The link itself is examined, not its target, so a symbolic link counts 0. A folder walk skips
// entries it may not read, and an error ends the walk with the total so far.
int64_t SizeOf(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(p, ec);
  if (ec) return 0;
  if (fs::is_regular_file(st)) {
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : static_cast<int64_t>(n);
  }
  if (!fs::is_directory(st)) return 0;
  int64_t total = 0;
  fs::recursive_directory_iterator it(p, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code fec;
    if (it->is_regular_file(fec) && !it->is_symlink(fec)) {
      const auto n = it->file_size(fec);
      if (!fec) total += static_cast<int64_t>(n);
    }
  }
  return total;
}

void PollFiles(Host& host, platform::Clipboard& clip) {
  auto files = clip.Files();
  if (!files || files->empty()) return;
  std::string joined = JoinLines(*files);
  {
    std::lock_guard lock(host.clip_mu());
    const bool same = joined == host.last_files();
    host.last_files() = std::move(joined);
    // Files now stand for the clipboard's content, so forgetting the text makes the same text
    // copied again count as new.
    host.last_clip().clear();
    if (same) return;
  }
  Ctrl c{.T = "clipremote"};
  c.Size = TotalSize(*files);
  c.Paths = std::move(*files);
  host.SendCtrl(c);
}

void PollText(Host& host, platform::Clipboard& clip) {
  auto text = clip.Text();
  // Text over kMaxClipText is neither sent nor remembered.
  if (!text || text->empty() || text->size() > kMaxClipText) return;
  {
    std::lock_guard lock(host.clip_mu());
    const bool same = *text == host.last_clip();
    host.last_clip() = *text;
    if (same) return;
  }
  Ctrl c{.T = "clip"};
  c.Text = std::move(*text);
  host.SendCtrl(c);
}

}  // namespace

int64_t TotalSize(const std::vector<std::string>& paths) {
  int64_t total = 0;
  for (const auto& p : paths) total += SizeOf(base::PathFromUtf8(p));
  return total;
}

void ClipboardWatcher::Poll(Host& host, uint32_t& last_seq) {
  auto& clip = host.opts().Platform.Clipboard;
  if (clip == nullptr) return;
  const uint32_t seq = clip->Seq();
  if (seq == last_seq) return;
  // The number is stored before the content is read, so a read that fails is not tried again until
  // the next change.
  last_seq = seq;
  if (clip->HasFiles()) {
    PollFiles(host, *clip);
  } else {
    PollText(host, *clip);
  }
}

ClipboardWatcher::ClipboardWatcher(Host& host, uint32_t seq) {
  if (host.opts().Platform.Clipboard == nullptr) return;
  // The loop polls at each clip_poll until the destructor cancels stop_.
  task_ = std::thread([&host, seq, stop = stop_]() mutable {
    while (!stop->Wait(base::After(host.opts().tuning.clip_poll))) Poll(host, seq);
  });
}

ClipboardWatcher::~ClipboardWatcher() {
  stop_->Cancel();
  if (task_.joinable()) task_.join();
}

}  // namespace quillmoor::session
