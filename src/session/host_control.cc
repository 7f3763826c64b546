#include "session/host_control.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "base/version.h"
#include "proto/buf_reader.h"
#include "proto/line_conn.h"
#include "session/host_clipboard.h"

namespace quillmoor::session {
namespace {

using Handler = bool (*)(Host&, const Ctrl&);

// The screen shown first: the current one, else the first primary one.
int PickScreen(Host& host, const std::vector<platform::Screen>& screens) {
  if (auto cur = host.CurrentScreen()) return cur->Index;
  for (const auto& s : screens) {
    if (s.Primary) {
      host.SetCurrentScreen(s);
      return s.Index;
    }
  }
  return 0;
}

}  // namespace

void SendInfo(Host& host) {
  const platform::Host& p = host.opts().Platform;
  std::vector<platform::Screen> screens = p.Screens ? p.Screens() : std::vector<platform::Screen>{};
  Ctrl info{.T = "info", .Version = base::kProgramVersion};
  info.Info = p.Info ? p.Info() : platform::Info{};
  info.Screen = PickScreen(host, screens);
  info.Screens = std::move(screens);
  info.Elevated = host.opts().Elevated;
  info.Installed = host.opts().Installed;
  host.SendCtrl(info);
}

namespace {

bool OnKey(Host& host, const Ctrl&) {
  host.QueueSetting([](VideoState& v) {
    v.encoder.Reset();
    v.restart = true;
  });
  return true;
}

bool OnSas(Host& host, const Ctrl&) {
  auto& input = host.opts().Platform.Input;
  if (input == nullptr) return true;
  if (auto st = input->SecureAttention(); !st) host.SendNotice(st.error().Text());
  return true;
}

bool OnBye(Host& host, const Ctrl& c) {
  host.EndByPeer(c.Reason);
  return false;
}

bool OnFps(Host& host, const Ctrl& c) {
  const int fps = EffectiveFps(c.FPS);
  host.QueueSetting([fps](VideoState& v) { v.fps = fps; });
  return true;
}

bool OnChat(Host& host, const Ctrl& c) {
  if (host.opts().OnChat && !c.Text.empty()) host.opts().OnChat(c.Text);
  return true;
}

bool OnClip(Host& host, const Ctrl& c) {
  auto& clip = host.opts().Platform.Clipboard;
  if (clip == nullptr || c.Text.size() >= kMaxClipText) return true;
  {
    std::lock_guard lock(host.clip_mu());
    host.last_clip() = c.Text;
  }
  (void)clip->SetText(c.Text);
  return true;
}

bool OnReboot(Host& host, const Ctrl&) {
  const auto& reboot = host.opts().Platform.Reboot;
  if (!reboot) {
    host.SendNotice(kNoticeNoReboot);
  } else if (host.opts().BeforeReboot && !host.opts().BeforeReboot()) {
    host.SendNotice(kNoticeRebootPrep);
  } else if (auto st = reboot(); !st) {
    host.SendNotice(st.error().Text());
  } else {
    host.SendCtrl(Ctrl{.T = "reboot"});
  }
  return true;
}

bool OnScreen(Host& host, const Ctrl& c) {
  if (c.Screen < 0 || !std::in_range<int>(c.Screen)) return true;  // no screen has such an index
  const int index = static_cast<int>(c.Screen);
  host.QueueSetting([index](VideoState& v) { v.pending = index; });
  return true;
}

bool OnPrivacy(Host& host, const Ctrl& c) {
  const auto& privacy = host.opts().OnPrivacy;
  if (!privacy) {
    host.SendNotice(kNoticeNoPrivacy);
    return true;
  }
  const bool on = c.Screen == 1;
  if (auto st = privacy(on); !st) host.SendNotice(st.error().Text());
  // A request handled just as the session ends could switch the screen on after
  // the end has switched it off. The end marks the session ended before it
  // switches off, and this side looks after switching on: either way the screen
  // is switched off last.
  if (on && host.Ended()) (void)privacy(false);
  return true;
}

bool OnQuality(Host& host, const Ctrl& c) {
  const codec::Quality q = QualityFromRequest(c.Quality);
  // The capturer is reopened as for "key": a still screen gives no new picture,
  // and without one the viewer would keep the old quality until something moved.
  host.QueueSetting([q](VideoState& v) {
    v.encoder.set_quality(q);
    v.encoder.Reset();
    v.restart = true;
  });
  return true;
}

bool OnSysInfo(Host& host, const Ctrl&) {
  if (!host.opts().Platform.SysInfo) {
    host.SendNotice(kNoticeNoSysInfo);
    return true;
  }
  host.Spawn([&host](std::stop_token) {
    platform::SysInfo sys = host.opts().Platform.SysInfo();
    sys.Version = base::kProgramVersion;
    sys.Installed = sys.Installed || host.opts().Installed;
    Ctrl reply{.T = "sysinfo"};
    reply.Sys = std::move(sys);
    host.SendCtrl(reply);
  });
  return true;
}

bool OnClipFiles(Host& host, const Ctrl& c) {
  auto& clip = host.opts().Platform.Clipboard;
  if (clip == nullptr) {
    host.SendNotice(kNoticeNoClipboard);
    return true;
  }
  if (auto st = clip->SetFiles(c.Paths); !st) {
    host.SendNotice(kNoticePastePrefix + st.error().Text());
    return true;
  }
  {
    std::lock_guard lock(host.clip_mu());
    host.last_clip().clear();
    host.last_files() = JoinLines(c.Paths);
  }
  host.SendCtrl(Ctrl{.T = "clipfiles"});
  return true;
}

const std::unordered_map<std::string, Handler>& Handlers() {
  static const std::unordered_map<std::string, Handler> table = {
      {"key", OnKey},         {"sas", OnSas},         {"bye", OnBye},
      {"fps", OnFps},         {"chat", OnChat},       {"clip", OnClip},
      {"reboot", OnReboot},   {"screen", OnScreen},   {"privacy", OnPrivacy},
      {"quality", OnQuality}, {"sysinfo", OnSysInfo}, {"clipfiles", OnClipFiles},
  };
  return table;
}

// Clears the control stream of the host on every way out of ServeControl.
struct CtrlRegistration {
  Host& host;
  ~CtrlRegistration() { host.SetCtrlStream(nullptr); }
};

}  // namespace

bool HandleCtrl(Host& host, const Ctrl& c) {
  const auto& table = Handlers();
  auto it = table.find(c.T);
  return it == table.end() ? true : it->second(host, c);
}

void ServeControl(Host& host, base::Stream& s) {
  proto::BufReader reader(s, proto::kLineBufferSize);
  host.SetCtrlStream(&s);
  CtrlRegistration registration{host};
  // The sequence number is read before "info" goes out: a change the viewer could
  // make happen in answer to "info" must count as new.
  auto& clip = host.opts().Platform.Clipboard;
  const uint32_t seq = clip ? clip->Seq() : 0;
  SendInfo(host);
  ClipboardWatcher watcher(host, seq);
  for (;;) {
    auto line = reader.ReadLine(proto::kMaxLineLength);
    if (!line) return;
    auto c = DecodeCtrl(*line);
    if (!c) continue;  // a malformed line is skipped; the framing still holds
    if (!HandleCtrl(host, *c)) return;
  }
}

}  // namespace quillmoor::session
