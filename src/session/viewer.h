#pragma once
// The viewer end of a session: opens the control, input and video streams, turns
// control messages into callbacks, decodes frame packets into the remote picture
// (acknowledging each), and sends queued input events in batches.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/chan.h"
#include "base/context.h"
#include "base/error.h"
#include "base/stream.h"
#include "codec/decoder.h"
#include "mux/options.h"
#include "mux/session.h"
#include "session/records.h"
#include "session/texts.h"

namespace quillmoor::session {

// Every member may be absent. All run on the viewer's own tasks, never on the
// caller's thread, with no lock of the viewer held. A callback must not destroy
// the Viewer (its destructor joins the very task the callback runs on).
struct ViewerCallbacks {
  std::function<void(const Ctrl& info)> OnInfo;
  std::function<void(const std::vector<codec::Rect>& rects, bool resized)> OnFrame;
  std::function<void(const Pointer&)> OnPointer;
  std::function<void(const std::string& text)> OnClipboard;
  std::function<void(const Stats&)> OnStats;
  std::function<void(const std::string& reason)> OnClose;  // exactly once
  std::function<void(const std::string& text)> OnChat;
  std::function<void(const std::string& text)> OnNotice;
  std::function<void(const platform::SysInfo&)> OnSysInfo;
  std::function<void()> OnClipReady;
  std::function<void(const std::vector<std::string>& paths, int64_t size)> OnRemoteFiles;
  std::function<void()> OnRebooting;
};

// Time limits of the viewer end; tests shorten them.
struct ViewerTuning {
  mux::Options mux;
  base::Duration close_grace = base::milliseconds(200);  // "bye", then the end
  base::Duration stats_window = base::seconds(1);
};

inline constexpr const char* kReasonClosedHere = "sessão encerrada";
inline constexpr const char* kReasonOtherSide = "sessão encerrada pelo outro lado";
inline constexpr size_t kInputQueue = 4096;

class Viewer {
 public:
  // Starts the multiplexer over `conn` (the secure connection, consent byte 1
  // already read) and opens the control, input and video streams in that order.
  // On failure the multiplexer is closed and the error returned. Blocks while
  // opening the streams.
  static base::Result<std::unique_ptr<Viewer>> New(std::unique_ptr<base::Stream> conn,
                                                   ViewerCallbacks cb, ViewerTuning tuning = {});
  // Ends the session (OnClose runs, if it has not) and joins every task.
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // The technician ends the session: "bye" now, the end 200 ms later. Does not
  // block on the grace period.
  void Close();
  bool Closed() const { return closed_.load(); }
  // Calls `fn` with the picture (BGRX rows of 4 × w bytes) under the frame mutex;
  // `fn` must not keep the pixels. Any thread.
  void WithFrame(const std::function<void(base::ByteSpan pix, int w, int h)>& fn);

  // Input: each queues one event without waiting; dropped when the queue is full
  // or the viewer has ended. Any thread. X and Y run 0-65535 across the screen.
  void MouseMove(uint16_t x, uint16_t y);
  void MouseButton(uint16_t x, uint16_t y, int button, bool pressed);
  void Wheel(int delta, bool horizontal);
  void Key(uint16_t scan_code, bool extended, bool released);

  // Control: each writes one line; errors are ignored. Any thread; may block on
  // the network for the write.
  void SetFPS(int n);
  void SetQuality(const std::string& name);
  void SetScreen(int index);
  void SetPrivacy(bool on);
  void RequestRefresh();
  void RequestSysInfo();
  void Reboot();
  void SendCtrlAltDel();
  void SendChat(const std::string& text);
  void SetRemoteFiles(const std::vector<std::string>& paths);
  // Sends "clip" unless the text is what last crossed, empty, or 4 MiB or longer.
  void SetClipboard(const std::string& text);

  // For the file and shell sides of the viewer: opens one more stream.
  base::Result<std::shared_ptr<mux::Stream>> OpenStream(StreamKind kind);
  // One more stream with no kind byte written yet, for the file and shell clients,
  // which write their own. Any thread.
  base::Result<std::unique_ptr<base::Stream>> OpenRawStream();

 private:
  Viewer(ViewerCallbacks cb, ViewerTuning tuning, std::unique_ptr<mux::Session> mux);
  base::Status OpenFixedStreams();
  void Start();
  void SendCtrl(const Ctrl& c);
  bool Queue(const Event& e);
  void End(std::string reason);
  void ControlLoop();
  bool HandleCtrl(const Ctrl& c);
  void VideoLoop();
  void InputLoop();

  const ViewerCallbacks cb_;
  const ViewerTuning tuning_;
  std::unique_ptr<mux::Session> mux_;
  std::shared_ptr<mux::Stream> ctrl_, in_, video_;
  base::Chan<Event> input_{kInputQueue};

  std::mutex ctrl_mu_;  // keeps control lines whole

  std::mutex frame_mu_;
  codec::Decoder dec_;

  std::atomic<bool> closed_{false};
  std::mutex end_mu_;  // guards ended_, reason_ and closer_
  bool ended_ = false;
  bool closing_ = false;  // Close has run
  std::string reason_;  // overrides the end's reason when set
  // Close's grace period sleeps on this context, which the destructor cancels (a
  // context rather than a stop token: the MinGW-w64 GCC 12 library can lose the
  // wake-up of a stop-token wait that ends just as the stop is requested).
  const base::ContextPtr destroying_ = base::Context::New();
  std::thread closer_;

  std::mutex clip_mu_;
  std::string last_clip_;

  std::jthread control_, video_task_, input_task_, watcher_;
};

// Starts a viewer; see Viewer::New.
inline base::Result<std::unique_ptr<Viewer>> NewViewer(std::unique_ptr<base::Stream> conn,
                                                       ViewerCallbacks cb,
                                                       ViewerTuning tuning = {}) {
  return Viewer::New(std::move(conn), std::move(cb), std::move(tuning));
}

// A short size: "1023 B", "1 KB", "1.5 MB", "2.0 GB".
std::string FormatSize(int64_t n);

}  // namespace quillmoor::session
