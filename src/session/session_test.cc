// Both ends of a session in one process over a real secure connection on
// loopback, with the synthetic platform.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>

#include "base/testing/loopback_pair.h"
#include "base/version.h"
#include "mux/session.h"
#include "platform/synthetic/scene.h"
#include "platform/synthetic/synthetic.h"
#include "proto/buf_reader.h"
#include "session/host.h"
#include "session/host_clipboard.h"
#include "session/host_control.h"
#include "session/host_video.h"
#include "session/testing/recorder.h"
#include "session/testing/session_pair.h"
#include "session/viewer.h"

namespace quillmoor::session {
namespace {

using platform::synthetic::InputEvent;
using platform::synthetic::RecordingInput;
using platform::synthetic::SyntheticOptions;
using testing::HostRunner;
using testing::Recorder;
using testing::SecureLoopback;
using testing::WaitUntil;

// The still scene neither animates nor shows a caret, so the screen never changes and can be
// compared with Scene::Picture(0).
SyntheticOptions StillScene() {
  SyntheticOptions o;
  o.scene = {.animate = false, .caret = false};
  return o;
}

// A 40 ms clipboard poll keeps clipboard tests short; two encoder workers are used.
HostTuning FastHost() {
  HostTuning t;
  t.clip_poll = base::milliseconds(40);
  t.encoder_workers = 2;
  return t;
}

// True when the viewer's picture equals `want` (BGRX) in every colour byte.
bool PictureEquals(Viewer& v, const base::Bytes& want, int w, int h) {
  // Only the three colour bytes of each 4-byte pixel are compared, and a size mismatch leaves the
  // result false.
  bool eq = false;
  v.WithFrame([&](base::ByteSpan pix, int pw, int ph) {
    if (pw != w || ph != h || pix.size() != want.size()) return;
    for (size_t i = 0; i < pix.size(); i += 4) {
      if (pix[i] != want[i] || pix[i + 1] != want[i + 1] || pix[i + 2] != want[i + 2]) return;
    }
    eq = true;
  });
  return eq;
}

class SessionTest : public ::testing::Test {
 protected:
  // Keeps the raw host stream pointer so the transport-failure case can close it, and a copy of
  // the platform so tests reach the same input and clipboard objects the host uses. `tweak` runs
  // last, so it can override any default set here.
  void Start(platform::Host platform, const std::function<void(HostOptions&)>& tweak = {}) {
    auto pair = SecureLoopback();
    ASSERT_TRUE(pair) << pair.error().Text();
    host_conn_ = pair->host.get();
    platform_ = platform;
    HostOptions o;
    o.Platform = std::move(platform);
    o.tuning = FastHost();
    // OnReady and OnChat run on host threads, so mu_ guards host_ and host_chats_.
    o.OnReady = [this](std::shared_ptr<Host> h) {
      std::lock_guard lock(mu_);
      host_ = std::move(h);
    };
    o.OnChat = [this](const std::string& t) {
      std::lock_guard lock(mu_);
      host_chats_.push_back(t);
    };
    if (tweak) tweak(o);
    runner_ = std::make_unique<HostRunner>(std::move(pair->host), std::move(o));
    auto v = NewViewer(std::move(pair->viewer), rec_.Callbacks());
    ASSERT_TRUE(v) << v.error().Text();
    viewer_ = std::move(*v);
  }

  void TearDown() override {
    // The viewer is destroyed before the host runner.
    viewer_.reset();
    runner_.reset();
  }

  std::shared_ptr<Host> host() {
    // Blocks until OnReady has handed over the host.
    WaitUntil([&] {
      std::lock_guard lock(mu_);
      return host_ != nullptr;
    });
    std::lock_guard lock(mu_);
    return host_;
  }
  std::vector<InputEvent> Recorded() {
    // Relies on the synthetic host's input recording every event it is given.
    return std::dynamic_pointer_cast<RecordingInput>(platform_.Input)->Events();
  }
  std::vector<std::string> Closes() {
    return rec_.With([](Recorder& r) { return r.closes; });
  }

  Recorder rec_;
  platform::Host platform_;
  base::Stream* host_conn_ = nullptr;
  std::unique_ptr<HostRunner> runner_;
  std::unique_ptr<Viewer> viewer_;
  std::mutex mu_;
  std::shared_ptr<Host> host_;
  std::vector<std::string> host_chats_;
};

TEST_F(SessionTest, InfoFirstThenLosslessPictureEqualsScreen) {
  Start(platform::synthetic::NewSyntheticHost(StillScene()), [](HostOptions& o) {
    o.Elevated = true;
  });
  viewer_->SetQuality("lossless");
  // The first control message the viewer receives must be "info".
  ASSERT_TRUE(WaitUntil([&] { return rec_.With([](Recorder& r) { return !r.infos.empty(); }); }));
  rec_.With([](Recorder& r) {
    EXPECT_EQ(r.ctrl_order.front(), "info");
    const Ctrl& info = r.infos.front();
    EXPECT_EQ(info.Version, base::kProgramVersion);
    EXPECT_EQ(info.Screens.size(), 2u);
    EXPECT_EQ(info.Screen, 0);
    EXPECT_TRUE(info.Elevated);
    EXPECT_FALSE(info.Installed);
    ASSERT_TRUE(info.Info.has_value());
    EXPECT_EQ(*info.Info, platform::synthetic::SyntheticInfo());
  });
  // A scene built with the same size and options reproduces what the host's screen 0 shows.
  const platform::synthetic::Scene scene(1920, 1080, StillScene().scene);
  const base::Bytes want = scene.Picture(0);
  // Lossless quality must give a pixel-exact match in the colour bytes.
  EXPECT_TRUE(WaitUntil([&] { return PictureEquals(*viewer_, want, 1920, 1080); }));
  EXPECT_TRUE(WaitUntil([&] { return rec_.With([](Recorder& r) { return !r.pointers.empty(); }); }));
}

TEST_F(SessionTest, HighQualityRefinesLossyTilesToTheExactPicture) {
  Start(platform::synthetic::NewSyntheticHost(StillScene()));
  viewer_->SetQuality("high");
  const platform::synthetic::Scene scene(1920, 1080, StillScene().scene);
  const base::Bytes want = scene.Picture(0);
  // The still scene gives one complete packet; only refinements can make the
  // JPEG-coded photo area exact.
  EXPECT_TRUE(WaitUntil([&] { return PictureEquals(*viewer_, want, 1920, 1080); }));
  // At least two frame packets: the first picture plus at least one refinement.
  EXPECT_GE(rec_.With([](Recorder& r) { return r.frames; }), 2);
}

TEST_F(SessionTest, ScreenChangeResizesThePictureAndRetargetsInput) {
  Start(platform::synthetic::NewSyntheticHost(StillScene()));
  // Waits for a first frame so the screen change acts on a running video stream.
  ASSERT_TRUE(WaitUntil([&] { return rec_.With([](Recorder& r) { return r.frames > 0; }); }));
  viewer_->SetScreen(1);
  ASSERT_TRUE(WaitUntil([&] {
    bool ok = false;
    // Screen 1 of the synthetic host is 1280 by 1024.
    viewer_->WithFrame([&](base::ByteSpan, int w, int h) { ok = w == 1280 && h == 1024; });
    return ok;
  }));
  viewer_->MouseMove(100, 200);
  ASSERT_TRUE(WaitUntil([&] { return !Recorded().empty(); }));
  // After the switch, input goes to screen 1.
  EXPECT_EQ(Recorded().front().screen, 1);
}

TEST_F(SessionTest, InputEventsReachThePlatform) {
  Start(platform::synthetic::NewSyntheticHost(StillScene()));
  // Mouse coordinates are given on the 0 to 65535 wire scale.
  viewer_->MouseMove(65535, 0);
  viewer_->MouseButton(10, 20, 2, true);
  viewer_->MouseButton(10, 20, 2, false);
  viewer_->Wheel(-120, false);
  viewer_->Wheel(240, true);
  viewer_->Key(0x1d, true, true);
  using K = InputEvent::Kind;
  const std::vector<InputEvent> want = {
      {.kind = K::kMove, .screen = 0, .x = 65535, .y = 0},
      {.kind = K::kButton, .released = false, .screen = 0, .x = 10, .y = 20, .button = 2},
      {.kind = K::kButton, .released = true, .screen = 0, .x = 10, .y = 20, .button = 2},
      {.kind = K::kWheel, .delta = -120, .horizontal = false},
      {.kind = K::kWheel, .delta = 240, .horizontal = true},
      {.kind = K::kKey, .code = 0x1d, .extended = true, .released = true},
  };
  // Waits for the count first, then compares the whole list, so order matters too.
  ASSERT_TRUE(WaitUntil([&] { return Recorded().size() >= want.size(); }));
  EXPECT_EQ(Recorded(), want);
}

TEST_F(SessionTest, ClipboardMirrorsBothWaysWithoutEcho) {
  Start(platform::synthetic::NewSyntheticHost(StillScene()));
  auto& clip = *platform_.Clipboard;
  viewer_->SetClipboard("do técnico");
  // Viewer to host.
  ASSERT_TRUE(WaitUntil([&] { return clip.Text().value_or("") == "do técnico"; }));
  // Host to viewer, picked up by the host's clipboard polling.
  ASSERT_TRUE(clip.SetText("do anfitrião"));
  ASSERT_TRUE(WaitUntil([&] { return rec_.With([](Recorder& r) { return !r.clips.empty(); }); }));
  // Shown locally and handed back: no bounce to the host.
  const uint32_t seq = clip.Seq();
  viewer_->SetClipboard("do anfitrião");
  std::this_thread::sleep_for(base::milliseconds(300));
  EXPECT_EQ(clip.Seq(), seq);
  rec_.With([](Recorder& r) { EXPECT_EQ(r.clips, std::vector<std::string>{"do anfitrião"}); });
  // Too long: 4 MiB is not sent; one byte less is.
  viewer_->SetClipboard(std::string(kMaxClipText, 'a'));
  viewer_->SetClipboard(std::string(kMaxClipText - 1, 'b'));
  ASSERT_TRUE(WaitUntil([&] { return clip.Text().value_or("").size() == kMaxClipText - 1; }));
}

// The synthetic clipboard with a first Seq call that takes its time, as a busy
// system's may: the viewer acts on "info" meanwhile.
class SlowFirstSeqClipboard final : public platform::Clipboard {
 public:
  explicit SlowFirstSeqClipboard(std::shared_ptr<platform::Clipboard> c) : c_(std::move(c)) {}
  base::Result<std::vector<std::string>> Files() override { return c_->Files(); }
  bool HasFiles() override { return c_->HasFiles(); }
  uint32_t Seq() override {
    // exchange makes only the first call sleep, holding up the host's first read of the clipboard
    // sequence.
    if (!slept_.exchange(true)) std::this_thread::sleep_for(base::seconds(1));
    return c_->Seq();
  }
  base::Status SetFiles(const std::vector<std::string>& p) override { return c_->SetFiles(p); }
  base::Status SetText(const std::string& t) override { return c_->SetText(t); }
  base::Result<std::string> Text() override { return c_->Text(); }

 private:
  std::shared_ptr<platform::Clipboard> c_;
  std::atomic<bool> slept_{false};
};

TEST_F(SessionTest, ClipboardChangedAsSoonAsInfoArrivesIsSent) {
  auto platform = platform::synthetic::NewSyntheticHost(StillScene());
  // The wrapper shares the synthetic clipboard, so setting text through platform_.Clipboard
  // changes what the host watches.
  platform.Clipboard = std::make_shared<SlowFirstSeqClipboard>(platform.Clipboard);
  Start(platform);
  ASSERT_TRUE(WaitUntil([&] { return rec_.With([](Recorder& r) { return !r.infos.empty(); }); }));
  ASSERT_TRUE(platform_.Clipboard->SetText("logo depois"));
  ASSERT_TRUE(WaitUntil([&] { return rec_.With([](Recorder& r) { return !r.clips.empty(); }); }));
  // Text set right after "info" arrives still reaches the viewer, exactly once.
  rec_.With([](Recorder& r) { EXPECT_EQ(r.clips, std::vector<std::string>{"logo depois"}); });
}

TEST_F(SessionTest, SameFilesCopiedTwiceAreAnnouncedOnce) {
  // A per-process directory name keeps concurrent runs apart.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("qm_clip_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "sub");
  auto write = [](const std::filesystem::path& p, size_t n) {
    std::ofstream(p, std::ios::binary) << std::string(n, 'x');
  };
  write(dir / "a.bin", 1000);
  write(dir / "sub" / "b.bin", 24);
  // A sibling file named after the directory with ".txt" added.
  write(dir.string() + ".txt", 5);
  const std::vector<std::string> paths = {dir.string(), dir.string() + ".txt"};
  Start(platform::synthetic::NewSyntheticHost(StillScene()));
  auto& clip = *platform_.Clipboard;
  ASSERT_TRUE(WaitUntil([&] { return rec_.With([](Recorder& r) { return !r.infos.empty(); }); }));
  ASSERT_TRUE(clip.SetFiles(paths));
  ASSERT_TRUE(WaitUntil([&] { return rec_.With([](Recorder& r) { return !r.remote_files.empty(); }); }));
  // The same list set a second time must not be announced again.
  ASSERT_TRUE(clip.SetFiles(paths));
  std::this_thread::sleep_for(base::milliseconds(300));
  rec_.With([&](Recorder& r) {
    ASSERT_EQ(r.remote_files.size(), 1u);
    EXPECT_EQ(r.remote_files[0].first, paths);
    // The announced size is the sum of every file, directories included: 1000 + 24 + 5 = 1029.
    EXPECT_EQ(r.remote_files[0].second, 1029);
  });
  std::filesystem::remove_all(dir);
  std::filesystem::remove(dir.string() + ".txt");
}

TEST_F(SessionTest, ChatBothWays) {
  Start(platform::synthetic::NewSyntheticHost(StillScene()));
  viewer_->SendChat("olá");
  // Empty lines are not delivered.
  viewer_->SendChat("");  // empty lines are not delivered
  viewer_->SendChat("tudo bem?");
  // The host's chat goes nowhere before its control stream is open ("info" sent).
  ASSERT_TRUE(WaitUntil([&] { return rec_.With([](Recorder& r) { return !r.infos.empty(); }); }));
  // Sent only after "info", once the host's control stream is open.
  host()->SendChat("sim");
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu_);
    return host_chats_.size() >= 2;
  }));
  {
    std::lock_guard lock(mu_);
    // Delivered in order, with the empty line absent.
    EXPECT_EQ(host_chats_, (std::vector<std::string>{"olá", "tudo bem?"}));
  }
  ASSERT_TRUE(WaitUntil([&] { return rec_.With([](Recorder& r) { return !r.chats.empty(); }); }));
  rec_.With([](Recorder& r) { EXPECT_EQ(r.chats, std::vector<std::string>{"sim"}); });
}

TEST_F(SessionTest, AbsentServicesAnswerWithNotices) {
  // A platform with a capturer and nothing else: no input, clipboard, reboot, privacy or system
  // information service.
  platform::Host bare;
  bare.NewCapturer = platform::synthetic::NewSyntheticHost(StillScene()).NewCapturer;
  Start(bare);
  viewer_->Reboot();
  viewer_->SetPrivacy(true);
  viewer_->RequestSysInfo();
  viewer_->SetRemoteFiles({"C:\\a.txt"});
  viewer_->SendCtrlAltDel();      // no input service: ignored
  viewer_->SetClipboard("texto");  // no clipboard: ignored
  viewer_->MouseMove(1, 1);
  // One notice for each unavailable request, in request order; SetRemoteFiles draws the clipboard
  // notice.
  const std::vector<std::string> want = {kNoticeNoReboot, kNoticeNoPrivacy, kNoticeNoSysInfo,
                                         kNoticeNoClipboard};
  ASSERT_TRUE(WaitUntil([&] { return rec_.With([](Recorder& r) { return r.notices.size() >= 4; }); }));
  // A short pause lets any extra notice show up before the exact comparison.
  std::this_thread::sleep_for(base::milliseconds(100));
  rec_.With([&](Recorder& r) { EXPECT_EQ(r.notices, want); });
  EXPECT_TRUE(WaitUntil([&] { return rec_.With([](Recorder& r) { return r.frames > 0; }); }));
  // Missing services do not end the session.
  EXPECT_FALSE(viewer_->Closed());
}

TEST_F(SessionTest, PresentServicesAnswerRequests) {
  auto privacy = std::make_shared<std::atomic<int>>(-1);
  Start(platform::synthetic::NewSyntheticHost(StillScene()), [&](HostOptions& o) {
    o.Installed = true;
    o.Platform.Reboot = [] { return base::Status{}; };
    o.OnPrivacy = [privacy](bool on) -> base::Status {
      // Records only the first call.
      if (*privacy == -1) *privacy = on ? 1 : 0;
      return {};
    };
  });
  viewer_->RequestSysInfo();
  viewer_->Reboot();
  viewer_->SetPrivacy(true);
  viewer_->SetRemoteFiles({"/tmp/x"});
  ASSERT_TRUE(WaitUntil([&] {
    return rec_.With([](Recorder& r) { return !r.sysinfos.empty() && r.rebooting && r.clip_ready; });
  }));
  rec_.With([](Recorder& r) {
    EXPECT_EQ(r.sysinfos[0].Version, base::kProgramVersion);
    EXPECT_TRUE(r.sysinfos[0].Installed);
    EXPECT_TRUE(r.notices.empty());
  });
  // SetRemoteFiles reached the host's clipboard as a file list.
  EXPECT_EQ(platform_.Clipboard->Files().value(), std::vector<std::string>{"/tmp/x"});
  EXPECT_EQ(*privacy, 1);
}

TEST_F(SessionTest, CapturerThatFailsToOpenIsRetriedWithGrowingPausesAndLoggedOnce) {
  struct Attempts {
    std::mutex mu;
    std::vector<base::TimePoint> at;
    int logs = 0;
  };
  auto attempts = std::make_shared<Attempts>();
  auto real = platform::synthetic::NewSyntheticHost(StillScene()).NewCapturer;
  Start(platform::synthetic::NewSyntheticHost(StillScene()), [&](HostOptions& o) {
    // The first five opens fail, and the sixth uses the real capturer.
    o.Platform.NewCapturer = [attempts, real]() -> base::Result<std::unique_ptr<platform::Capturer>> {
      std::lock_guard lock(attempts->mu);
      attempts->at.push_back(base::Now());
      if (attempts->at.size() <= 5) return base::Fail("sem tela");
      return real();
    };
    // Counts log lines that begin with the capture failure message.
    o.Logf = [attempts](const std::string& line) {
      std::lock_guard lock(attempts->mu);
      if (line.find("captura indisponível (tentando de novo): sem tela") == 0) ++attempts->logs;
    };
  });
  ASSERT_TRUE(WaitUntil([&] { return rec_.With([](Recorder& r) { return r.frames > 0; }); }));
  std::lock_guard lock(attempts->mu);
  // Five failures and then a success make six attempts.
  ASSERT_EQ(attempts->at.size(), 6u);
  EXPECT_EQ(attempts->logs, 1);
  // The gap before attempt i + 1 is at least 100·i ms, matching RestartPause(i − 1).
  for (size_t i = 1; i < attempts->at.size(); ++i) {
    // Pauses of 100, 200, ... 500 ms; a loaded machine only makes them longer.
    EXPECT_GE(attempts->at[i] - attempts->at[i - 1], base::milliseconds(100 * i)) << i;
  }
}

using CapturerFactory = std::function<base::Result<std::unique_ptr<platform::Capturer>>()>;

// The screen of each picture a session's capturers took, by capturer (0 the
// first one opened, 1 the one opened after the first restart, ...).
class CaptureLog {
 public:
  // Wraps `open` so that every capturer it makes notes its pictures here.
  CapturerFactory Wrap(CapturerFactory open) {
    // Failed opens are passed through unlogged; each successful open gets a new slot, so its index
    // is the order in which it was opened.
    return [this, open]() -> base::Result<std::unique_ptr<platform::Capturer>> {
      auto c = open();
      if (!c) return c;
      std::lock_guard lock(mu_);
      // The slot is added under the lock before the wrapper is built, so its index stays valid.
      shown_.emplace_back();
      return std::unique_ptr<platform::Capturer>(
          std::make_unique<Noted>(std::move(*c), this, shown_.size() - 1));
    };
  }
  size_t Opened() {
    std::lock_guard lock(mu_);
    return shown_.size();
  }
  std::vector<int> Shown(size_t capturer) {
    std::lock_guard lock(mu_);
    return capturer < shown_.size() ? shown_[capturer] : std::vector<int>{};
  }

 private:
  class Noted final : public platform::Capturer {
   public:
    Noted(std::unique_ptr<platform::Capturer> c, CaptureLog* log, size_t n)
        : c_(std::move(c)), log_(log), n_(n) {}
    // Notes the screen selected just before each capture, which is the screen the picture comes
    // from.
    base::Result<codec::Frame> Capture(std::chrono::milliseconds wait) override {
      {
        // log_ must outlive every capturer; the log is a member of the test fixture.
        std::lock_guard lock(log_->mu_);
        log_->shown_[n_].push_back(c_->Current().Index);
      }
      return c_->Capture(wait);
    }
    void Close() override { c_->Close(); }
    platform::Screen Current() override { return c_->Current(); }
    platform::CursorState Cursor() override { return c_->Cursor(); }
    std::vector<platform::Screen> Screens() override { return c_->Screens(); }
    base::Status Select(int index) override { return c_->Select(index); }

   private:
    std::unique_ptr<platform::Capturer> c_;
    CaptureLog* log_;
    size_t n_;
  };

  std::mutex mu_;
  std::vector<std::vector<int>> shown_;
};

struct RestartCase {
  const char* name;
  // Triggers a capture restart; the counter is the one given to the synthetic host's options.
  std::function<void(Viewer&, std::atomic<int>& losses)> restart;
};

class ScreenAcrossRestartsTest : public SessionTest,
                                 public ::testing::WithParamInterface<RestartCase> {
 protected:
  // A session showing screen 1 of the synthetic host, its capturers logged.
  void StartOnSecondScreen(const std::function<void(SyntheticOptions&)>& reopened = {}) {
    // The shared `losses` counter lets a test make the running capture fail.
    SyntheticOptions so = StillScene();
    so.losses = losses_;
    auto platform = platform::synthetic::NewSyntheticHost(so);
    // The first capturer comes from the unmodified options.
    auto first = platform.NewCapturer;
    // `reopened` changes the options only for capturers opened later, for example by removing
    // screen 1.
    if (reopened) reopened(so);
    auto later = platform::synthetic::NewSyntheticHost(so).NewCapturer;
    platform.NewCapturer = log_.Wrap([this, first, later] {
      // Opened counts successful opens, so 0 means this is the first.
      return log_.Opened() == 0 ? first() : later();
    });
    Start(platform);
    ASSERT_TRUE(WaitUntil([&] { return rec_.With([](Recorder& r) { return r.frames > 0; }); }));
    viewer_->SetScreen(1);
    ASSERT_TRUE(WaitUntil([&] {
      // Waits until the first capturer has taken a picture of screen 1.
      auto shown = log_.Shown(0);
      return !shown.empty() && shown.back() == 1;
    }));
    ASSERT_EQ(host()->CurrentScreen()->Index, 1);
  }
  // The pictures of the capturer opened after the first restart, once it took `n`.
  std::vector<int> AfterRestart(size_t n) {
    // Waits until the capturer opened after the restart has taken `n` pictures.
    EXPECT_TRUE(WaitUntil([&] { return log_.Shown(1).size() >= n; }));
    return log_.Shown(1);
  }
  size_t Infos() {
    return rec_.With([](Recorder& r) { return r.infos.size(); });
  }

  std::shared_ptr<std::atomic<int>> losses_ = std::make_shared<std::atomic<int>>(0);
  CaptureLog log_;
};

TEST_P(ScreenAcrossRestartsTest, TheChosenScreenIsKept) {
  StartOnSecondScreen();
  GetParam().restart(*viewer_, *losses_);
  // Every picture after the restart is still of screen 1.
  EXPECT_EQ(AfterRestart(3), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(host()->CurrentScreen()->Index, 1);
  EXPECT_TRUE(WaitUntil([&] {
    bool on_second = false;
    viewer_->WithFrame([&](base::ByteSpan, int w, int h) { on_second = w == 1280 && h == 1024; });
    return on_second;
  }));
  // No second "info", since the screen list did not change.
  EXPECT_EQ(Infos(), 1u);  // nothing changed that the viewer does not know
}

// Three causes: a key frame request, a quality change, and a lost capture through `losses` = 1.
INSTANTIATE_TEST_SUITE_P(
    Causes, ScreenAcrossRestartsTest,
    ::testing::Values(
        RestartCase{"key", [](Viewer& v, std::atomic<int>&) { v.RequestRefresh(); }},
        RestartCase{"quality", [](Viewer& v, std::atomic<int>&) { v.SetQuality("high"); }},
        RestartCase{"capture_lost", [](Viewer&, std::atomic<int>& losses) { losses = 1; }}),
    [](const ::testing::TestParamInfo<RestartCase>& i) { return i.param.name; });

TEST_F(ScreenAcrossRestartsTest, AScreenGoneAtARestartIsReplacedAndTheViewerTold) {
  // Capturers opened later see only screen 0.
  StartOnSecondScreen([](SyntheticOptions& o) { o.screens.resize(1); });
  viewer_->RequestRefresh();
  // The vanished screen 1 is replaced by screen 0.
  EXPECT_EQ(AfterRestart(2), (std::vector<int>{0, 0}));
  EXPECT_EQ(host()->CurrentScreen()->Index, 0);
  // A second "info" tells the viewer about the new screen.
  ASSERT_TRUE(WaitUntil([&] { return Infos() == 2; }));
  rec_.With([](Recorder& r) { EXPECT_EQ(r.infos[1].Screen, 0); });
}

// Numbers beyond 32 bits in "fps", "screen" and "privacy" follow the rules for
// the numbers they are, not for what they would wrap to (1, for 2^32 + 1).
TEST(HostControlTest, LargeNumbersAreTakenAsSent) {
  // A host over a bare multiplexer server with no viewer: lines are fed straight to HandleCtrl,
  // and the queued settings changes are applied to a fresh VideoState.
  auto tcp = base::LoopbackPair();
  ASSERT_TRUE(tcp) << tcp.error().Text();
  auto privacy = std::make_shared<std::vector<bool>>();
  HostOptions o;
  o.Platform = platform::synthetic::NewSyntheticHost(StillScene());
  o.OnPrivacy = [privacy](bool on) {
    privacy->push_back(on);
    return base::Status{};
  };
  Host host(std::move(o), mux::Session::Server(std::move(tcp->server)));
  const struct {
    const char* line;
    int fps, pending;
    std::vector<bool> privacy;
  } cases[] = {
      {R"({"t":"fps","fps":4294967297})", 30, -1, {}},
      {R"({"t":"fps","fps":1.5})", 24, -1, {}},  // not a whole number: the line is skipped
      {R"({"t":"screen","screen":4294967297})", 24, -1, {}},
      {R"({"t":"screen","screen":-4294967295})", 24, -1, {}},
      {R"({"t":"screen","screen":-2})", 24, -1, {}},
      {R"({"t":"privacy","screen":4294967297})", 24, -1, {false}},
  };
  for (const auto& c : cases) {
    privacy->clear();
    VideoState v;
    // A baseline of 24, so an unchanged fps shows a line that was ignored.
    v.fps = 24;
    // Lines DecodeCtrl refuses, such as fps 1.5, never reach HandleCtrl.
    if (auto ctrl = DecodeCtrl(c.line)) {
      EXPECT_TRUE(HandleCtrl(host, *ctrl));
    }
    while (auto change = host.settings().TryRecv()) (*change)(v);
    EXPECT_EQ(v.fps, c.fps) << c.line;
    EXPECT_EQ(v.pending, c.pending) << c.line;
    // Expected: fps 2^32 + 1 falls back to 30, out-of-range screens leave `pending` at -1, and a
    // privacy line with screen 2^32 + 1 calls OnPrivacy once with false.
    EXPECT_EQ(*privacy, c.privacy) << c.line;
  }
}

// The capture loop's wait for the frame rate ends with the session, not when the
// next picture is due.
TEST(CaptureLoopTest, FramePacingWaitEndsWithTheSession) {
  // One pair carries the host's session; the client end of the other is the video stream
  // CaptureLoop writes to.
  auto tcp = base::LoopbackPair();
  auto out = base::LoopbackPair();
  ASSERT_TRUE(tcp && out);
  HostOptions o;
  o.Platform = platform::synthetic::NewSyntheticHost(StillScene());
  auto opened = std::make_shared<std::atomic<int>>(0);
  // Counting opens lets the test see that the loop has reached capture.
  o.Platform.NewCapturer = [opened, open = o.Platform.NewCapturer] {
    ++*opened;
    return open();
  };
  auto host = std::make_shared<Host>(std::move(o), mux::Session::Server(std::move(tcp->server)));
  struct Loop {
    explicit Loop(base::Stream& s) : link(s) {}
    VideoLink link;
    VideoState v;
  };
  // Shared with the thread, so the loop state outlives the test if the thread is still running.
  auto loop = std::make_shared<Loop>(*out->client);
  loop->v.fps = 1;
  // With fps 1, the next picture is due 21 s from now.
  loop->link.last_frame = base::Now() + base::seconds(20);  // next picture due in 20 s
  std::promise<LoopResult> result;
  std::future<LoopResult> done = result.get_future();
  std::thread task([host, loop, &result] { result.set_value(CaptureLoop(*host, loop->v, loop->link)); });
  ASSERT_TRUE(WaitUntil([&] { return opened->load() > 0; }));
  std::this_thread::sleep_for(base::milliseconds(50));  // into the wait
  // Ending the session must end the pacing wait well within 10 s.
  host->mux().Close();
  EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  loop->link.acks.Close();  // ends a loop that missed the end, once it wakes
  task.join();
  // An ended session makes the loop stop instead of restart.
  EXPECT_EQ(done.get(), LoopResult::kStop);
}

TEST_F(SessionTest, CaptureRestartPauseEndsWithTheSession) {
  auto tries = std::make_shared<std::atomic<int>>(0);
  Start(platform::synthetic::NewSyntheticHost(StillScene()), [&](HostOptions& o) {
    // With a 20 s step, the first restart pause is 20 s.
    o.tuning.restart_step = base::seconds(20);  // the first pause: 20 s
    o.Platform.NewCapturer = [tries]() -> base::Result<std::unique_ptr<platform::Capturer>> {
      ++*tries;
      return base::Fail("sem tela");
    };
  });
  ASSERT_TRUE(WaitUntil([&] { return tries->load() > 0; }));
  std::this_thread::sleep_for(base::milliseconds(50));  // into the pause
  viewer_->Close();
  // The host returns within 10 s despite the 20 s pause, giving the technician reason.
  EXPECT_EQ(runner_->Wait(base::seconds(10)), kReasonTechnician);
  // No second attempt was made.
  EXPECT_EQ(tries->load(), 1);
}

TEST(ClipboardWatcherTest, StopsWhereverTheStopMeetsItsWait) {
  // Thousands of starts and stops with a 1 ms poll, so that stops land on every
  // part of the wait (a stop-token wait with the MinGW-w64 GCC 12 library hangs
  // here now and then). The loop runs on a thread of its own so that a hang
  // fails the test instead of blocking it.
  auto tcp = base::LoopbackPair();
  ASSERT_TRUE(tcp) << tcp.error().Text();
  HostOptions o;
  o.Platform = platform::synthetic::NewSyntheticHost(StillScene());
  o.tuning.clip_poll = base::milliseconds(1);
  auto host = std::make_shared<Host>(std::move(o), mux::Session::Server(std::move(tcp->server)));
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([host, done]() mutable {
    for (int i = 0; i < 2000; ++i) {
      // Each watcher is built and destroyed within the iteration; the pause of i % 7 × 150 µs (0
      // to 900 µs) moves the stop to a different point in the wait.
      ClipboardWatcher w(*host, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(i % 7 * 150));
    }
    host.reset();  // the test's own reference ends the session
    done->set_value();
  }).detach();
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(120)), std::future_status::ready)
      << "a watcher did not stop";
}

TEST(RestartPauseTest, GrowsBy100MsUpToOneSecond) {
  // Pairs of attempts and the expected pause in milliseconds at the default 100 ms step.
  const std::pair<int, int> cases[] = {{0, 100}, {1, 200}, {4, 500}, {9, 1000}, {50, 1000}};
  for (const auto& [attempts, ms] : cases) {
    EXPECT_EQ(RestartPause(attempts), base::milliseconds(ms)) << attempts;
    // With a 1 s step the same counts give 1 s to 10 s.
    EXPECT_EQ(RestartPause(attempts, base::seconds(1)), base::seconds(ms / 100)) << attempts;
  }
}

TEST(FrameSlotTest, KeepsTheCadenceThroughLateWakeUpsButNotThroughIdleSpells) {
  using std::chrono::microseconds;
  const base::TimePoint t = base::TimePoint{} + base::seconds(100);
  const base::Duration p60 = FramePeriod(60);
  // 1/60 s is 16,666,666.67 ns, which truncates to 16666 µs plus 666 ns.
  EXPECT_EQ(p60, microseconds(16666) + std::chrono::nanoseconds(666));
  EXPECT_EQ(FramePeriod(0), base::seconds(1));
  const struct {
    const char* name;
    base::TimePoint last, taken;
    int fps;
    base::TimePoint want;
  } cases[] = {
      {"on time", t, t + p60, 60, t + p60},
      {"late wake-up", t, t + p60 + base::milliseconds(9), 60, t + p60},
      {"almost a period late", t, t + 2 * p60 - microseconds(1), 60, t + p60},
      {"a whole period late", t, t + 2 * p60, 60, t + 2 * p60},
      {"after an idle spell", t, t + base::seconds(3), 60, t + base::seconds(3)},
      {"first picture", base::TimePoint{}, t, 60, t},
      {"fps 0 counts as 1", t, t + base::milliseconds(1200), 0, t + base::seconds(1)},
  };
  // A wake-up under one period late keeps slot t + p60; exactly one period late starts a new
  // cadence; a zero `last` takes the picture's own time; fps 0 acts as 1, so 1.2 s after t gives t
  // + 1 s.
  for (const auto& c : cases) EXPECT_EQ(FrameSlot(c.last, c.taken, c.fps), c.want) << c.name;
}

TEST_F(SessionTest, FailedRebootPreparationCancelsTheReboot) {
  auto reboots = std::make_shared<std::atomic<int>>(0);
  Start(platform::synthetic::NewSyntheticHost(StillScene()), [&](HostOptions& o) {
    o.Platform.Reboot = [reboots] {
      ++*reboots;
      return base::Status{};
    };
    // The preparation step fails.
    o.BeforeReboot = [] { return base::Status(base::Fail("disco cheio")); };
  });
  viewer_->Reboot();
  ASSERT_TRUE(WaitUntil([&] { return rec_.With([](Recorder& r) { return !r.notices.empty(); }); }));
  // The viewer gets the preparation notice, and Reboot is never called.
  rec_.With([](Recorder& r) { EXPECT_EQ(r.notices[0], kNoticeRebootPrep); });
  EXPECT_EQ(*reboots, 0);
}

struct ByeCase {
  const char* name;
  std::function<void(SessionTest&)> end;  // how the session ends
  std::string host_reason;
  std::string viewer_reason;
};

// Makes the fixture's protected members public so the case lambdas, which receive a SessionTest&,
// can reach them after a cast.
class ByeTest : public SessionTest, public ::testing::WithParamInterface<ByeCase> {
 public:
  using SessionTest::host;
  using SessionTest::host_conn_;
  using SessionTest::runner_;
  using SessionTest::viewer_;
};

TEST_P(ByeTest, BothEndsAgreeOnTheReason) {
  Start(platform::synthetic::NewSyntheticHost(StillScene()));
  ASSERT_TRUE(WaitUntil([&] { return rec_.With([](Recorder& r) { return !r.infos.empty(); }); }));
  GetParam().end(*this);
  // The reason the host session ended with.
  EXPECT_EQ(runner_->Wait(base::seconds(10)), GetParam().host_reason);
  ASSERT_TRUE(WaitUntil([&] { return !Closes().empty(); }));
  // The viewer reports exactly one close, with its own wording for the reason.
  EXPECT_EQ(Closes(), std::vector<std::string>{GetParam().viewer_reason});
  // A later local close changes nothing.
  host()->Close("tarde demais");
  viewer_->Close();
  std::this_thread::sleep_for(base::milliseconds(300));
  EXPECT_EQ(Closes().size(), 1u);
}

// Four endings: the viewer closes, the host closes with a reason passed to the viewer, the host's
// context is cancelled, or the host's transport stream is closed.
INSTANTIATE_TEST_SUITE_P(
    Reasons, ByeTest,
    ::testing::Values(
        ByeCase{"viewer_close", [](SessionTest& s) { static_cast<ByeTest&>(s).viewer_->Close(); },
                kReasonTechnician, kReasonClosedHere},
        ByeCase{"host_close",
                [](SessionTest& s) { static_cast<ByeTest&>(s).host()->Close("manutenção"); },
                "manutenção", "manutenção"},
        ByeCase{"context_cancel",
                [](SessionTest& s) { static_cast<ByeTest&>(s).runner_->ctx()->Cancel(); },
                kReasonLocal, kReasonLocal},
        ByeCase{"transport_failure",
                [](SessionTest& s) { static_cast<ByeTest&>(s).host_conn_->Close(); },
                kReasonConnection, kReasonConnection}),
    [](const ::testing::TestParamInfo<ByeCase>& i) { return i.param.name; });

}  // namespace
}  // namespace quillmoor::session
