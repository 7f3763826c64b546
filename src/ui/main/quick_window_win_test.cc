// The quick-support program as a user meets it: the real quillmoor-qs.exe against
// a real rendezvous server, driven with real mouse input, its pictures saved to
// build/test-logs/ui. Needs Wine with an X display.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/config_dir.h"
#include "app/resume.h"
#include "base/bytes.h"
#include "base/utf8_path.h"
#include "base/win/handle.h"
#include "base/win/wide.h"
#include "client/testing/real_server.h"
#include "config/env.h"
#include "config/settings.h"
#include "crypto/ed25519.h"
#include "proto/device_id.h"
#include "secure/errors.h"
#include "session/file_client.h"
#include "session/viewer.h"
#include "ui/prompts/consent.h"
#include "ui/main/main_window_win.h"
#include "ui/main/run.h"
#include "win/brand.h"
#include "win/testing/child_process.h"
#include "win/testing/ui_test.h"
#include "win/theme.h"
#include "win/window.h"

namespace quillmoor::ui {
namespace {

namespace fs = std::filesystem;
namespace wt = win::testing;
using wt::ClientOrigin;
using wt::ClientPixel;
using wt::ClipboardText;
using namespace std::chrono_literals;

constexpr win::Color kBrandBar = win::Hex(0x4750B5);

// Clicks `button` and waits for the clipboard to change (watched without opening
// it, so the program is never kept from writing), then reads it.
std::string CopyWith(HWND button) {
  const DWORD before = GetClipboardSequenceNumber();
  if (!wt::ClickWithMouse(button)) return {};
  if (!wt::PumpUntil([&] { return GetClipboardSequenceNumber() != before; }, 10s)) return {};
  wt::Pump(200ms);
  return ClipboardText();
}

RECT ClientRectOf(HWND top, HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The ID (digits only) and the password as the copy button gives them.
struct Credentials {
  std::string id, password;
};
std::optional<Credentials> CopiedCredentials(HWND main) {
  const std::string copied = CopyWith(wt::ControlById(main, kIdCopyID));
  std::smatch m;
  if (!std::regex_search(copied, m, std::regex("ID: ([0-9 ]+)\r?\nSenha: (\\S+)"))) {
    return std::nullopt;
  }
  return Credentials{std::regex_replace(m[1].str(), std::regex(" "), ""), m[2].str()};
}

// The part `r` of `p`, clipped to it.
wt::Picture Crop(const wt::Picture& p, RECT r) {
  r.left = std::clamp<LONG>(r.left, 0, p.width);
  r.right = std::clamp<LONG>(r.right, r.left, p.width);
  r.top = std::clamp<LONG>(r.top, 0, p.height);
  r.bottom = std::clamp<LONG>(r.bottom, r.top, p.height);
  wt::Picture out;
  out.width = r.right - r.left;
  out.height = r.bottom - r.top;
  for (LONG y = r.top; y < r.bottom; ++y) {
    const auto row = p.bgrx.begin() + (static_cast<size_t>(y) * p.width + r.left) * 4;
    out.bgrx.insert(out.bgrx.end(), row, row + out.width * 4);
  }
  return out;
}

bool Same(const wt::Picture& a, const wt::Picture& b) {
  return a.width == b.width && a.height == b.height && a.bgrx == b.bgrx;
}

// The client area of `w` as it is on the screen.
wt::Picture ClientPicture(HWND w) {
  RECT client;
  GetClientRect(w, &client);
  const POINT o = ClientOrigin(w);
  return Crop(wt::Capture(w), {o.x, o.y, o.x + client.right, o.y + client.bottom});
}

wt::Picture Screen() { return wt::Capture(GetDesktopWindow()); }

RECT WindowRect(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}

RECT Union(const RECT& a, const RECT& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// Parts of the quick window's client area.
constexpr RECT kStatusBand{0, 460, 460, 500};
constexpr RECT kIDLine{44, 182, 380, 222};  // the ID's own line in the ID box

// The quick window's client area as a main window of this process draws it with
// each of `lines` on its status line: the program's own drawing code with the
// same fonts, so a band equal to one of these shows exactly that text. Its ID
// box reads "— — —". Window pictures are read from the screen, so it is drawn on
// top at (800, 100): call it while nothing of the program stands there. One
// window for all (Wine without a window manager takes 2 s to close one).
std::vector<wt::Picture> DrawnQuickWindows(std::initializer_list<StatusLine> lines) {
  MainWindow drawn(false, true);
  if (!drawn.Create(wt::UniqueName("desenho"))) return {};
  win::initTheme(drawn.hwnd());
  drawn.build();
  drawn.layout();
  SetWindowPos(drawn.hwnd(), HWND_TOPMOST, 800, 100, 0, 0,
               SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  std::vector<wt::Picture> pictures;
  for (const StatusLine& line : lines) {
    drawn.setStatus(line.text, line.color);
    UpdateWindow(drawn.hwnd());
    wt::Pump(200ms);
    pictures.push_back(ClientPicture(drawn.hwnd()));
  }
  return pictures;
}

// `part` of `w`'s client area equals that part of `want`.
bool Shows(HWND w, const wt::Picture& want, const RECT& part) {
  return Same(Crop(ClientPicture(w), part), Crop(want, part));
}

// How far apart two pictures of one region are: the mean absolute difference per
// colour channel (0-255) and the share of pixels with a channel off by more than 48.
struct Difference {
  double mean = 255;
  double astray = 1;
};
Difference Compare(const wt::Picture& a, const wt::Picture& b) {
  if (a.width != b.width || a.height != b.height || a.bgrx.empty()) return {};
  uint64_t sum = 0;
  size_t astray = 0;
  for (size_t i = 0; i < a.bgrx.size(); i += 4) {
    int worst = 0;
    for (size_t c = 0; c < 3; ++c) {
      const int d = std::abs(int{a.bgrx[i + c]} - int{b.bgrx[i + c]});
      sum += d;
      worst = std::max(worst, d);
    }
    if (worst > 48) ++astray;
  }
  const double pixels = static_cast<double>(a.bgrx.size() / 4);
  return {static_cast<double>(sum) / (pixels * 3), static_cast<double>(astray) / pixels};
}

// The remote picture as the viewer has decoded it so far.
wt::Picture ViewerPicture(session::Viewer& viewer) {
  wt::Picture p;
  viewer.WithFrame([&](base::ByteSpan pix, int w, int h) {
    p.width = w;
    p.height = h;
    p.bgrx.assign(pix.begin(), pix.end());
  });
  return p;
}

// The visible windows of `class_name`.
std::vector<HWND> VisibleWindows(const char* class_name) {
  std::vector<HWND> found;
  const std::wstring cls = win::Str(class_name);
  for (HWND w = FindWindowExW(nullptr, nullptr, cls.c_str(), nullptr); w != nullptr;
       w = FindWindowExW(nullptr, w, cls.c_str(), nullptr)) {
    if (IsWindowVisible(w)) found.push_back(w);
  }
  return found;
}

// A visible window of `class_name` other than `known`, waiting up to `limit`.
HWND WaitForAnother(const char* class_name, HWND known, std::chrono::milliseconds limit) {
  HWND found = nullptr;
  wt::PumpUntil([&] {
    for (HWND w : VisibleWindows(class_name)) {
      if (w != known) found = w;
    }
    return found != nullptr;
  }, limit);
  return found;
}

std::string Countdown(HWND ask) { return win::GetText(wt::ControlById(ask, kCountdownId)); }

// Reads the countdown of `ask` every 100 ms (so as not to crowd its thread's
// queue) until it reads `want` or `limit` passes.
bool CountdownReads(HWND ask, std::string_view want, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (Countdown(ask) != want) {
    if (std::chrono::steady_clock::now() >= end) return false;
    wt::Pump(100ms);
  }
  return true;
}

// Holds the thread that runs `w`'s messages (another process's UI thread) until
// it goes: what the user sees stands still, nothing of it answers.
class Frozen {
 public:
  explicit Frozen(HWND w)
      : thread_(base::win::OwnHandle(
            OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(w, nullptr)))) {
    held_ = thread_ && SuspendThread(thread_.get()) != static_cast<DWORD>(-1);
  }
  ~Frozen() {
    if (held_) ResumeThread(thread_.get());
  }
  Frozen(const Frozen&) = delete;
  Frozen& operator=(const Frozen&) = delete;
  bool held() const { return held_; }

 private:
  base::win::UniqueHandle thread_;
  bool held_ = false;
};

// A file put from the viewer into a folder of the helped computer on a task of
// its own. The sender pauses briefly at 20 % and then stops at 40 % until
// Release, so that the helped side's progress can be looked at before the file
// is whole.
class HeldUpload {
 public:
  HeldUpload(session::Viewer& viewer, const fs::path& local, const fs::path& into)
      : files_([&viewer] { return viewer.OpenRawStream(); },
               [&viewer](const std::vector<std::string>& paths) {
                 viewer.SetRemoteFiles(paths);
                 return base::Status{};
               }),
        task_([this, local, into] {
          auto r = files_.UploadCtx(base::Context::New(), local, base::Utf8OfPath(into),
                                    [this](int64_t done, int64_t total) { Hold(done, total); });
          std::lock_guard lock(mu_);
          result_.emplace(std::move(r));
        }) {}
  ~HeldUpload() {
    Release();
    task_.join();
  }

  bool held() const { return held_.load(); }
  void Release() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    wake_.notify_all();
  }
  // The outcome once the upload has ended.
  std::optional<base::Result<std::string>> result() {
    std::lock_guard lock(mu_);
    return result_;
  }

 private:
  // A short pause at 20 % lets the helped side report a share between 0 and
  // 100 % (it reports at most every 100 ms), then the sender waits at 40 %.
  void Hold(int64_t done, int64_t total) {
    if (!paused_ && done * 10 >= total * 2) {
      paused_ = true;
      std::this_thread::sleep_for(300ms);
    }
    if (done * 10 < total * 4) return;
    std::unique_lock lock(mu_);
    if (released_) return;
    held_ = true;
    wake_.wait_for(lock, 60s, [this] { return released_; });
  }

  session::FileClient files_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool released_ = false;
  bool paused_ = false;  // the uploading task's own
  std::atomic<bool> held_{false};
  std::optional<base::Result<std::string>> result_;
  std::jthread task_;
};

// Points on the progress track of a 380 × 104 toast (x 72 to 364, y 84 to 90):
// near its left end, 10 % along, near its right end.
constexpr POINT kTrackStart{78, 87}, kTrackTenth{101, 87}, kTrackEnd{358, 87};

// The toast shows a bar filled to between 10 % and nearly all.
bool ShowsProgress(HWND toast) {
  const wt::Picture p = wt::Capture(toast);
  return p.At(kTrackTenth.x, kTrackTenth.y) == win::kAccent &&
         p.At(kTrackEnd.x, kTrackEnd.y) == win::kIdBox;
}

// The toast shows no bar any more: its operation has finished.
bool ShowsNoBar(HWND toast) {
  const wt::Picture p = wt::Capture(toast);
  return p.At(kTrackStart.x, kTrackStart.y) == win::kSurface &&
         p.At(kTrackEnd.x, kTrackEnd.y) == win::kSurface;
}

// A technician: an App of its own, registered with the same server.
struct Technician {
  std::unique_ptr<app::App> app;
  base::ContextPtr ctx = base::Context::New();
  std::atomic<bool> online{false};

  bool Open(const fs::path& dir) {
    app::Events e;
    e.OnStatus = [this](client::Status s, const std::string&) {
      online = s == client::Status::kOnline;
    };
    app::AppTuning tuning;
    tuning.dir = dir.string();
    tuning.exe = (dir / "quillmoor.exe").string();
    auto a = app::App::New(std::move(e), {}, std::move(tuning));
    if (!a) return false;
    app = std::move(*a);
    app->Start(ctx);
    return wt::PumpUntil([this] { return online.load(); }, 30s);
  }
  ~Technician() {
    ctx->Cancel();
    app.reset();
  }
};

class QuickWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wt::HaveDisplay()) GTEST_SKIP() << "no X display";
    auto server = client::testing::RealServer::Start();
    ASSERT_TRUE(server) << server.error().Text();
    server_ = std::move(*server);
    profile_ = wt::UniqueName("qs");
    config::SetEnv(config::kServerEnv, server_->Addr());
    config::SetEnv(config::kServerKeyEnv, base::Base64Encode(server_->PublicKey()));
    config::SetEnv(config::kProfileEnv, profile_);
    dir_ = app::ConfigDir();
    fs::remove_all(base::PathFromUtf8(dir_));
  }
  void TearDown() override {
    first_.reset();
    other_.reset();
    config::UnsetEnv(config::kProfileEnv);
    config::UnsetEnv(config::kServerEnv);
    config::UnsetEnv(config::kServerKeyEnv);
    for (const std::string& dir : {dir_, other_dir_}) {
      if (!dir.empty()) fs::remove_all(base::PathFromUtf8(dir));
    }
  }

  // The profile as the program reads it (config::Profile keeps only some characters).
  std::string Title() const { return "Varnetis — Suporte remoto [" + config::Profile() + "]"; }

  // Starts the program and waits for its window.
  HWND StartFirst() {
    if (!Launch("\"" QM_QS_EXE "\"")) return nullptr;
    return wt::WaitForWindow("QuillmoorMain", Title(), 30s);
  }

  // A second copy of the program beside the first, under a profile of its own.
  HWND StartOther() {
    config::SetEnv(config::kProfileEnv, profile_ + "b");
    other_dir_ = app::ConfigDir();
    fs::remove_all(base::PathFromUtf8(other_dir_));
    const std::string title = Title();
    auto child = wt::Child::Start("\"" QM_QS_EXE "\"");
    config::SetEnv(config::kProfileEnv, profile_);
    if (!child) return nullptr;
    other_.emplace(std::move(*child));
    return wt::WaitForWindow("QuillmoorMain", title, 30s);
  }

  bool Launch(const std::string& command_line) {
    auto child = wt::Child::Start(command_line);
    if (!child) return false;
    first_.emplace(std::move(*child));
    return true;
  }

  // The main window of `title`, shown or not.
  static HWND FindMain(const std::string& title) {
    HWND found = nullptr;
    wt::PumpUntil([&] {
      found = FindWindowW(L"QuillmoorMain", win::Str(title).c_str());
      return found != nullptr;
    }, 30s);
    return found;
  }

  std::unique_ptr<client::testing::RealServer> server_;
  std::string profile_;
  std::string dir_;
  std::optional<wt::Child> first_;
  std::string other_dir_;
  std::optional<wt::Child> other_;
};

TEST_F(QuickWindowTest, RegistersCopiesTheCredentialsAndRefusesWithoutConsent) {
  HWND w = StartFirst();
  ASSERT_NE(w, nullptr) << "no main window titled " << Title();

  // The compact layout: a 460 × 500 client area, the ID box's three buttons.
  RECT client;
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 460);
  EXPECT_EQ(client.bottom, 500);
  const struct {
    int id;
    RECT want;
  } buttons[] = {{kIdCopyID, {388, 184, 422, 218}},
                 {kIdNewPassword, {348, 274, 382, 308}},
                 {kIdCopyPassword, {388, 274, 422, 308}}};
  for (const auto& b : buttons) {
    HWND control = wt::ControlById(w, b.id);
    ASSERT_NE(control, nullptr) << b.id;
    const RECT r = ClientRectOf(w, control);
    EXPECT_EQ(r.left, b.want.left) << b.id;
    EXPECT_EQ(r.top, b.want.top) << b.id;
    EXPECT_EQ(r.right, b.want.right) << b.id;
    EXPECT_EQ(r.bottom, b.want.bottom) << b.id;
  }
  EXPECT_EQ(wt::ControlById(w, kIdPartner), nullptr);  // no partner field in quick mode

  // Registered: the status dot turns green.
  ASSERT_TRUE(wt::PumpUntil([&] { return ClientPixel(w, 28, 480) == win::kSuccess; }, 30s))
      << "status dot never turned green";
  const wt::Picture shot = wt::Capture(w);
  ASSERT_TRUE(wt::SavePicture(shot, QM_UI_PICTURES, "main_quick"));
  const POINT o = ClientOrigin(w);
  EXPECT_EQ(shot.At(o.x + 230, o.y + 117), kBrandBar);   // the brand bar
  EXPECT_EQ(shot.At(o.x + 200, o.y + 255), win::kIdBox);  // inside the ID box, under the divider
  EXPECT_EQ(shot.At(o.x + 200, o.y + 240), win::kBorder);  // the ID box's divider
  EXPECT_EQ(shot.At(o.x + 230, o.y + 460), win::kBorder); // the status band's top line
  EXPECT_EQ(shot.At(o.x + 5, o.y + 5), win::kSurface);

  // The copy button, clicked with the mouse, puts the credentials on the clipboard.
  const std::string copied = CopyWith(wt::ControlById(w, kIdCopyID));
  std::smatch m;
  const std::regex form("Varnetis — suporte remoto\r?\nID: (\\d{3}) (\\d{3}) (\\d{3})\r?\n"
                        "Senha: ([a-z2-9]{4})-([a-z2-9]{4})");
  ASSERT_TRUE(std::regex_match(copied, m, form)) << copied;
  const std::string id = m[1].str() + m[2].str() + m[3].str();
  const std::string password = m[4].str() + m[5].str();
  ASSERT_TRUE(wt::PumpUntil([&] { return ClientPixel(w, 28, 480) == win::kSuccess; }, 5s));
  ASSERT_TRUE(wt::SavePicture(wt::Capture(w), QM_UI_PICTURES, "main_quick_copied"));

  // That is the ID the server routes to and the password the program accepts: a
  // technician with it is authenticated and then refused, since no one consented;
  // with another password the handshake fails.
  Technician tech;
  const fs::path tech_dir = fs::temp_directory_path() / (profile_ + "-tech");
  ASSERT_TRUE(tech.Open(tech_dir));
  auto wrong = tech.app->Connect(base::Context::New(), id, "aaaabbbb");
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().Is(secure::ErrWrongPassword)) << wrong.error().Text();
  // The helped side says so in its status line, in the error colour.
  EXPECT_TRUE(wt::PumpUntil([&] { return ClientPixel(w, 28, 480) == win::kError; }, 10s));
  ASSERT_TRUE(wt::SavePicture(wt::Capture(w), QM_UI_PICTURES, "main_quick_auth_fail"));
  // With the right password the user is asked; "Recusar", clicked with the
  // mouse, refuses.
  std::optional<base::Result<client::Session>> refused;
  std::jthread dial([&] {
    refused.emplace(tech.app->Connect(base::Context::New(), id, m[4].str() + "-" + m[5].str()));
  });
  HWND ask = wt::WaitForWindow("QuillmoorAsk", "", 30s);
  ASSERT_NE(ask, nullptr) << "no consent dialog";
  ASSERT_TRUE(wt::SavePicture(wt::CaptureSettled(ask), QM_UI_PICTURES, "consent_live"));
  ASSERT_TRUE(wt::ClickWithMouse(wt::ControlById(ask, kRefuseId)));
  dial.join();
  ASSERT_FALSE(*refused);
  EXPECT_TRUE(refused->error().Is(app::ErrRefused)) << refused->error().Text();
  fs::remove_all(tech_dir);

  // A second start shows the first window (restored) and leaves.
  ShowWindow(w, SW_MINIMIZE);
  ASSERT_TRUE(wt::PumpUntil([&] { return IsIconic(w) != FALSE; }, 5s));
  auto second = wt::Child::Start("\"" QM_QS_EXE "\"");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Wait(30s), std::optional<DWORD>(0));
  EXPECT_TRUE(wt::PumpUntil([&] { return !IsIconic(w) && IsWindowVisible(w); }, 10s));
  EXPECT_TRUE(IsWindow(w));

  // The close-if-idle request ends the program when no technician is connected.
  PostMessageW(w, kCloseIfIdle, 0, 0);
  EXPECT_EQ(first_->Wait(30s), std::optional<DWORD>(0));
}

// The whole helped side of a session: the user allows with the mouse, the
// technician sees this screen with the quick window and the banner, which stays
// on top while the technician is connected, the technician's chat line opens
// the chat window, a file it sends is followed by a toast, and when the
// technician leaves the banner goes and another password is shown.
TEST_F(QuickWindowTest, AllowedSessionShowsBannerChatAndFileToastThenANewPassword) {
  HWND w = StartFirst();
  ASSERT_NE(w, nullptr) << "no main window titled " << Title();
  ASSERT_TRUE(wt::PumpUntil([&] { return ClientPixel(w, 28, 480) == win::kSuccess; }, 30s));
  const std::optional<Credentials> creds = CopiedCredentials(w);
  ASSERT_TRUE(creds);

  Technician tech;
  const fs::path tech_dir = fs::temp_directory_path() / (profile_ + "-tech");
  ASSERT_TRUE(tech.Open(tech_dir));
  std::optional<base::Result<client::Session>> dialled;
  std::jthread dial(
      [&] { dialled.emplace(tech.app->Connect(base::Context::New(), creds->id, creds->password)); });
  HWND ask = wt::WaitForWindow("QuillmoorAsk", "", 30s);
  ASSERT_NE(ask, nullptr) << "no consent dialog";
  ASSERT_TRUE(wt::ClickWithMouse(wt::ControlById(ask, kAllowId)));
  dial.join();
  ASSERT_TRUE(*dialled) << dialled->error().Text();

  std::atomic<bool> ended{false};
  session::ViewerCallbacks cb;
  cb.OnClose = [&](const std::string&) { ended = true; };
  auto viewer = session::NewViewer(std::move((*dialled)->Conn), std::move(cb));
  ASSERT_TRUE(viewer) << viewer.error().Text();

  HWND banner = wt::WaitForWindow("QuillmoorBanner", "", 30s);
  ASSERT_NE(banner, nullptr) << "no banner while the technician is connected";
  EXPECT_TRUE(GetWindowLongPtrW(banner, GWL_EXSTYLE) & WS_EX_TOPMOST);
  ASSERT_TRUE(wt::SavePicture(wt::CaptureSettled(banner), QM_UI_PICTURES, "banner_live"));
  EXPECT_TRUE(wt::PumpUntil([&] { return ClientPixel(w, 28, 480) == win::kAccent; }, 10s));

  // The technician's picture of the quick window and the banner against this
  // screen's own pixels there. The encoder may send a tile lossy first and exact
  // later, so the two meet within a small difference rather than exactly.
  const RECT region = Union(WindowRect(w), WindowRect(banner));
  wt::Picture seen, here;
  Difference d;
  wt::PumpUntil([&] {
    const wt::Picture remote = ViewerPicture(**viewer);
    const wt::Picture screen = Screen();
    if (remote.width != screen.width || remote.height != screen.height) return false;
    seen = Crop(remote, region);
    here = Crop(screen, region);
    d = Compare(seen, here);
    return d.mean < 1.0 && d.astray < 0.002;
  }, 20s);
  ASSERT_TRUE(wt::SavePicture(seen, QM_UI_PICTURES, "viewer_snapshot"));
  ASSERT_TRUE(wt::SavePicture(here, QM_UI_PICTURES, "viewer_snapshot_screen"));
  std::cout << "viewer picture against the screen: mean difference " << d.mean
            << " per channel, " << d.astray * 100 << " % of pixels off by more than 48\n";
  EXPECT_LT(d.mean, 1.0);
  EXPECT_LT(d.astray, 0.002);

  (*viewer)->SendChat("Olá, vou verificar a impressora.");
  HWND chat = wt::WaitForWindow("QuillmoorChat", "", 30s);
  ASSERT_NE(chat, nullptr) << "the technician's chat line opened no chat window";
  EXPECT_EQ(win::GetText(chat).rfind("Chat com o técnico — ", 0), 0u) << win::GetText(chat);
  ASSERT_TRUE(wt::SavePicture(wt::CaptureSettled(chat), QM_UI_PICTURES, "chat_live"));

  // A file from the technician: a toast follows it, with a bar while it comes,
  // and says when it arrived.
  const fs::path local = fs::temp_directory_path() / (profile_ + "-relatorio.bin");
  constexpr size_t kFileSize = 4 << 20;
  std::ofstream(local, std::ios::binary) << std::string(kFileSize, 'x');
  const fs::path into = fs::temp_directory_path() / (profile_ + "-recebidos");
  fs::create_directories(into);
  {
    HeldUpload upload(**viewer, local, into);
    ASSERT_TRUE(wt::PumpUntil([&] { return upload.held(); }, 30s)) << "the upload never started";
    HWND toast = wt::WaitForWindow("QuillmoorToast", "", 15s);
    ASSERT_NE(toast, nullptr) << "no toast for the file coming in";
    EXPECT_TRUE(GetWindowLongPtrW(toast, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
    EXPECT_TRUE(wt::PumpUntil([&] { return ShowsProgress(toast); }, 10s))
        << "no partly filled bar while the file comes";
    ASSERT_TRUE(wt::SavePicture(wt::Capture(toast), QM_UI_PICTURES, "toast_progress"));
    upload.Release();
    ASSERT_TRUE(wt::PumpUntil([&] { return upload.result().has_value(); }, 30s));
    ASSERT_TRUE(*upload.result()) << upload.result()->error().Text();
    EXPECT_TRUE(wt::PumpUntil([&] { return ShowsNoBar(toast); }, 10s)) << "the bar stayed";
    ASSERT_TRUE(wt::SavePicture(wt::Capture(toast), QM_UI_PICTURES, "toast_received"));
  }
  EXPECT_EQ(fs::file_size(into / local.filename()), kFileSize);
  fs::remove(local);
  fs::remove_all(into);

  // Closing the window while the technician is connected asks first; "No"
  // leaves the window and the session as they were.
  PostMessageW(w, WM_CLOSE, 0, 0);
  HWND question = wt::WaitForWindow("#32770", "Quillmoor", 10s);
  ASSERT_NE(question, nullptr) << "closing during a session asked nothing";
  ASSERT_TRUE(wt::SavePicture(wt::CaptureSettled(question), QM_UI_PICTURES, "main_close_busy"));
  ASSERT_TRUE(wt::ClickWithMouse(GetDlgItem(question, IDNO)));
  EXPECT_TRUE(wt::PumpUntil([&] { return !IsWindow(question); }, 10s)) << "the question stayed";
  wt::Pump(500ms);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_TRUE(IsWindowVisible(banner));
  EXPECT_FALSE(ended.load()) << "the session ended";

  (*viewer)->Close();
  EXPECT_TRUE(wt::PumpUntil([&] { return ended.load(); }, 10s));
  EXPECT_TRUE(wt::PumpUntil([&] { return !IsWindow(banner); }, 30s)) << "banner stayed";
  const std::string after = CopyWith(wt::ControlById(w, kIdCopyPassword));
  EXPECT_EQ(after.find(creds->password), std::string::npos) << "the password did not change";
  viewer->reset();
  fs::remove_all(tech_dir);
  PostMessageW(w, kCloseIfIdle, 0, 0);
  EXPECT_EQ(first_->Wait(30s), std::optional<DWORD>(0));
}

// Two copies of the program side by side, so that the two long waits of consent
// run at once. In the first nobody answers: the dialog counts down from 30 s and
// refuses by itself; then five wrong passwords lock it, and the right one is
// refused too. In the second the window thread stands still while the request
// comes, so its dialog opens late and the application stops waiting (35 s)
// before the dialog ends: "Permitir" pressed then is ignored.
TEST_F(QuickWindowTest, UnansweredConsentLockOutAndLateAnswer) {
  Technician tech1, tech2;
  const fs::path tech1_dir = fs::temp_directory_path() / (profile_ + "-tech1");
  const fs::path tech2_dir = fs::temp_directory_path() / (profile_ + "-tech2");
  ASSERT_TRUE(tech1.Open(tech1_dir));
  ASSERT_TRUE(tech2.Open(tech2_dir));
  // The status lines to come, drawn while no window of the program is open.
  const std::vector<wt::Picture> drawn = DrawnQuickWindows(
      {{"Tentativa de acesso com senha incorreta (" + proto::FormatID(tech1.app->Client().ID()) +
            ")",
        win::kError},
       {"Acesso bloqueado por 2 min após várias senhas erradas", win::kError}});
  ASSERT_EQ(drawn.size(), 2u);
  const wt::Picture& attempt = drawn[0];
  const wt::Picture& locked = drawn[1];

  // The dialogs stand in the middle of the screen: the first window goes below
  // them, where its status line stays in sight, the second to the right.
  HWND w1 = StartFirst();
  ASSERT_NE(w1, nullptr);
  HWND w2 = StartOther();
  ASSERT_NE(w2, nullptr);
  SetWindowPos(w1, nullptr, 0, 470, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(w2, nullptr, 800, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (HWND w : {w1, w2}) {
    ASSERT_TRUE(wt::PumpUntil([&] { return ClientPixel(w, 28, 480) == win::kSuccess; }, 30s));
  }
  const std::optional<Credentials> creds1 = CopiedCredentials(w1);
  const std::optional<Credentials> creds2 = CopiedCredentials(w2);
  ASSERT_TRUE(creds1 && creds2);

  std::optional<Frozen> frozen(std::in_place, w2);
  ASSERT_TRUE(frozen->held());
  std::optional<base::Result<client::Session>> r1, r2;
  std::atomic<bool> done1{false}, done2{false}, asked2{false};
  std::jthread dial1([&] {
    r1.emplace(tech1.app->Connect(base::Context::New(), creds1->id, creds1->password));
    done1 = true;
  });
  std::jthread dial2([&] {
    r2.emplace(tech2.app->Connect(base::Context::New(), creds2->id, creds2->password,
                                  [&] { asked2 = true; }));
    done2 = true;
  });

  HWND ask1 = wt::WaitForWindow("QuillmoorAsk", "", 30s);
  ASSERT_NE(ask1, nullptr) << "no consent dialog";
  const auto shown1 = std::chrono::steady_clock::now();
  EXPECT_TRUE(std::regex_match(Countdown(ask1), std::regex("Recusa automática em (30|29) s")))
      << Countdown(ask1);
  ASSERT_TRUE(CountdownReads(ask1, "Recusa automática em 28 s", 5s)) << Countdown(ask1);
  ASSERT_TRUE(wt::SavePicture(wt::Capture(ask1), QM_UI_PICTURES, "consent_countdown_live"));

  // The second program has been asked; its window thread goes on 20 s later,
  // so its dialog would stand until about 50 s after the question.
  ASSERT_TRUE(wt::PumpUntil([&] { return asked2.load(); }, 30s));
  const auto asked2_at = std::chrono::steady_clock::now();
  wt::Pump(20s);
  frozen.reset();
  HWND ask2 = WaitForAnother("QuillmoorAsk", ask1, 10s);
  ASSERT_NE(ask2, nullptr) << "the late dialog never opened";

  // Nobody answers the first: it counts down to 1 s and refuses at 30 s. (It
  // is hidden then; Wine without a window manager takes 2 s more to destroy a
  // window with a caption.)
  EXPECT_TRUE(CountdownReads(ask1, "Recusa automática em 1 s", 30s)) << Countdown(ask1);
  ASSERT_TRUE(wt::PumpUntil([&] { return !IsWindowVisible(ask1); }, 5s)) << "the dialog stayed";
  const auto open_for = std::chrono::steady_clock::now() - shown1;
  std::cout << "the unanswered dialog stood "
            << std::chrono::duration<double>(open_for).count() << " s\n";
  EXPECT_GE(open_for, 29s);
  EXPECT_LE(open_for, 31s);
  ASSERT_TRUE(wt::PumpUntil([&] { return done1.load(); }, 10s));
  ASSERT_FALSE(*r1);
  EXPECT_TRUE(r1->error().Is(app::ErrRefused)) << r1->error().Text();
  std::cout << "the technician nobody answered was told: " << r1->error().Text() << "\n";

  // Five wrong passwords: the fourth is reported as an attempt, the fifth locks.
  for (int i = 1; i <= 5; ++i) {
    auto wrong = tech1.app->Connect(base::Context::New(), creds1->id, "aaaabbbb");
    ASSERT_FALSE(wrong) << i;
    EXPECT_TRUE(wrong.error().Is(secure::ErrWrongPassword)) << i << ": " << wrong.error().Text();
    if (i == 4) {
      EXPECT_TRUE(wt::PumpUntil([&] { return Shows(w1, attempt, kStatusBand); }, 10s));
      ASSERT_TRUE(wt::SavePicture(wt::Capture(w1), QM_UI_PICTURES, "main_quick_wrong_password"));
    }
  }
  EXPECT_TRUE(wt::PumpUntil([&] { return Shows(w1, locked, kStatusBand); }, 10s));
  ASSERT_TRUE(wt::SavePicture(wt::Capture(w1), QM_UI_PICTURES, "main_quick_locked"));
  // While locked the right password is refused too, and nobody is asked.
  auto right = tech1.app->Connect(base::Context::New(), creds1->id, creds1->password);
  ASSERT_FALSE(right);
  EXPECT_TRUE(right.error().Is(secure::ErrTooManyAttempts)) << right.error().Text();
  EXPECT_EQ(right.error().Text(), "muitas tentativas incorretas; aguarde um minuto");
  EXPECT_EQ(VisibleWindows("QuillmoorAsk"), std::vector<HWND>{ask2});

  // The second program's application has stopped waiting 35 s after it asked;
  // its dialog, opened late, still counts down. "Permitir" now is ignored.
  wt::Pump(std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        asked2_at + 36s - std::chrono::steady_clock::now())));
  ASSERT_TRUE(wt::PumpUntil([&] { return done2.load(); }, 5s));
  ASSERT_FALSE(*r2);
  EXPECT_TRUE(r2->error().Is(app::ErrRefused)) << r2->error().Text();
  ASSERT_TRUE(IsWindowVisible(ask2)) << "the late dialog ended before the application stopped";
  const std::string late = Countdown(ask2);
  ASSERT_TRUE(wt::ClickWithMouse(wt::ControlById(ask2, kAllowId)));
  EXPECT_TRUE(wt::PumpUntil([&] { return !IsWindowVisible(ask2); }, 5s));
  // Allowed too late: no session, no banner, and the program goes on.
  EXPECT_EQ(wt::WaitForWindow("QuillmoorBanner", "", 2s), nullptr) << "allowed at: " << late;
  EXPECT_NE(ClientPixel(w2, 28, 480), win::kAccent);
  EXPECT_EQ(other_->Wait(0ms), std::nullopt);

  for (HWND w : {w1, w2}) PostMessageW(w, kCloseIfIdle, 0, 0);
  EXPECT_EQ(first_->Wait(30s), std::optional<DWORD>(0));
  EXPECT_EQ(other_->Wait(30s), std::optional<DWORD>(0));
  fs::remove_all(tech1_dir);
  fs::remove_all(tech2_dir);
}

// After a reboot the technician asked for, the program comes back with the same
// password, says so in a notice and lets that technician in without asking. A
// file the technician sends then opens a second toast below the notice.
TEST_F(QuickWindowTest, ResumedProgramNoticeAndFileToastStack) {
  Technician tech;
  const fs::path tech_dir = fs::temp_directory_path() / (profile_ + "-tech");
  ASSERT_TRUE(tech.Open(tech_dir));
  ASSERT_TRUE(app::WriteResume(dir_, {.Password = "k7m2p9qr",
                                      .Tech = tech.app->Client().ID(),
                                      .Until = std::chrono::system_clock::now() + 10min}));
  HWND w = StartFirst();
  ASSERT_NE(w, nullptr);
  HWND notice = wt::WaitForWindow("QuillmoorToast", "", 10s);
  ASSERT_NE(notice, nullptr) << "no notice of the restart";
  const auto noticed = std::chrono::steady_clock::now();
  ASSERT_TRUE(wt::PumpUntil([&] { return ClientPixel(w, 28, 480) == win::kSuccess; }, 30s));
  const std::optional<Credentials> creds = CopiedCredentials(w);
  ASSERT_TRUE(creds);
  EXPECT_EQ(creds->password, "k7m2-p9qr");

  auto dialled = tech.app->Connect(base::Context::New(), creds->id, creds->password);
  ASSERT_TRUE(dialled) << dialled.error().Text();
  EXPECT_EQ(win::FindWindow("QuillmoorAsk"), nullptr) << "the returning technician was asked for";
  auto viewer = session::NewViewer(std::move(dialled->Conn), {});
  ASSERT_TRUE(viewer) << viewer.error().Text();

  const fs::path local = fs::temp_directory_path() / (profile_ + "-fotos.bin");
  std::ofstream(local, std::ios::binary) << std::string(4 << 20, 'y');
  const fs::path into = fs::temp_directory_path() / (profile_ + "-recebidos");
  fs::create_directories(into);
  {
    HeldUpload upload(**viewer, local, into);
    std::vector<HWND> toasts;
    ASSERT_TRUE(wt::PumpUntil([&] {
      toasts = VisibleWindows("QuillmoorToast");
      return toasts.size() == 2;
    }, 15s)) << "toasts: " << toasts.size();
    std::cout << "second toast "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - noticed).count()
              << " s after the notice\n";
    // The newest at the bottom right, 12 from the work area's edges, the notice
    // 104 + 8 above it.
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    const RECT newest{work.right - 12 - 380, work.bottom - 12 - 104, work.right - 12,
                      work.bottom - 12};
    const RECT above{newest.left, newest.top - 112, newest.right, newest.bottom - 112};
    HWND transfer = toasts[0] == notice ? toasts[1] : toasts[0];
    ASSERT_TRUE(wt::PumpUntil([&] { return ShowsProgress(transfer); }, 10s));
    const RECT lower = WindowRect(transfer), upper = WindowRect(notice);
    EXPECT_TRUE(EqualRect(&newest, &lower));
    EXPECT_TRUE(EqualRect(&above, &upper));
    ASSERT_TRUE(wt::SavePicture(Crop(Screen(), Union(newest, above)), QM_UI_PICTURES,
                                "toast_stack"));
    upload.Release();
    ASSERT_TRUE(wt::PumpUntil([&] { return upload.result().has_value(); }, 30s));
    EXPECT_TRUE(*upload.result()) << upload.result()->error().Text();
  }
  fs::remove(local);
  fs::remove_all(into);
  (*viewer)->Close();
  viewer->reset();
  fs::remove_all(tech_dir);
  PostMessageW(w, kCloseIfIdle, 0, 0);
  EXPECT_EQ(first_->Wait(30s), std::optional<DWORD>(0));
}

// Two copies of the program meet server faults. The second is given a server
// key the server cannot prove: it is never trusted. The first starts while no
// server runs: the status line says so and the program keeps trying; once the
// server runs it registers by itself.
TEST_F(QuickWindowTest, ServerFaultsAreShownAndRetried) {
  const std::vector<wt::Picture> drawn =
      DrawnQuickWindows({{"Sem conexão: servidor inacessível", win::kError},
                         {"Sem conexão: identidade do servidor inválida", win::kError},
                         {"Pronto para a conexão (conexão segura)", win::kSuccess}});
  ASSERT_EQ(drawn.size(), 3u);
  const wt::Picture& offline = drawn[0];
  const wt::Picture& refused = drawn[1];
  const wt::Picture& ready = drawn[2];

  auto other_key = crypto::Ed25519Generate();
  ASSERT_TRUE(other_key);
  config::SetEnv(config::kServerKeyEnv, base::Base64Encode(crypto::Ed25519PublicOf(*other_key)));
  HWND impostor = StartOther();
  config::SetEnv(config::kServerKeyEnv, base::Base64Encode(server_->PublicKey()));
  ASSERT_NE(impostor, nullptr);
  SetWindowPos(impostor, nullptr, 800, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(wt::PumpUntil([&] { return Shows(impostor, refused, kStatusBand); }, 20s));
  EXPECT_TRUE(Shows(impostor, refused, kIDLine)) << "an ID from a server that is not ours";
  ASSERT_TRUE(wt::SavePicture(wt::Capture(impostor), QM_UI_PICTURES, "main_quick_wrong_key"));

  ASSERT_TRUE(server_->Stop());
  HWND w = StartFirst();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(wt::PumpUntil([&] { return Shows(w, offline, kStatusBand); }, 20s));
  EXPECT_TRUE(Shows(w, offline, kIDLine)) << "an ID without a server";
  ASSERT_TRUE(wt::SavePicture(wt::Capture(w), QM_UI_PICTURES, "main_quick_no_server"));
  ASSERT_TRUE(server_->Restart());
  EXPECT_TRUE(wt::PumpUntil([&] { return Shows(w, ready, kStatusBand); }, 30s))
      << "never registered once the server ran";
  EXPECT_FALSE(Shows(w, ready, kIDLine)) << "still no ID";
  EXPECT_TRUE(Shows(impostor, refused, kIDLine)) << "the copy with another key got an ID";

  for (HWND main : {w, impostor}) PostMessageW(main, kCloseIfIdle, 0, 0);
  EXPECT_EQ(first_->Wait(30s), std::optional<DWORD>(0));
  EXPECT_EQ(other_->Wait(30s), std::optional<DWORD>(0));
}

// The settings file beside the program: used when whole; when damaged it is
// ignored and the built-in settings apply, which name no server key here.
TEST_F(QuickWindowTest, DamagedSettingsFileIsIgnored) {
  config::UnsetEnv(config::kServerEnv);
  config::UnsetEnv(config::kServerKeyEnv);
  const fs::path folder = fs::temp_directory_path() / (profile_ + "-programa");
  fs::create_directories(folder);
  const fs::path exe = folder / "quillmoor-qs.exe";
  ASSERT_TRUE(fs::copy_file(fs::path(QM_QS_EXE), exe));
  const std::string whole = "{\"server\": \"" + server_->Addr() + "\", \"key\": \"" +
                            base::Base64Encode(server_->PublicKey()) + "\"}";
  const struct {
    const char* name;
    std::string text;
    bool runs;
  } cases[] = {{"whole", whole, true}, {"cut short", whole.substr(0, whole.size() - 3), false}};
  for (const auto& c : cases) {
    std::ofstream(folder / "quillmoor.json", std::ios::binary | std::ios::trunc) << c.text;
    auto child = wt::Child::Start("\"" + base::Utf8OfPath(exe) + "\"");
    ASSERT_TRUE(child) << c.name;
    if (c.runs) {
      HWND w = wt::WaitForWindow("QuillmoorMain", Title(), 30s);
      ASSERT_NE(w, nullptr) << c.name;
      EXPECT_TRUE(wt::PumpUntil([&] { return ClientPixel(w, 28, 480) == win::kSuccess; }, 30s))
          << c.name << ": the server of the file was not used";
      PostMessageW(w, kCloseIfIdle, 0, 0);
      EXPECT_EQ(child->Wait(30s), std::optional<DWORD>(0)) << c.name;
      continue;
    }
    HWND box = wt::WaitForWindow("#32770", "Quillmoor", 30s);
    ASSERT_NE(box, nullptr) << c.name;
    std::string said;
    for (const wt::ControlInfo& info : wt::Controls(box)) said += info.text + "\n";
    EXPECT_NE(said.find("Servidor não configurado (chave pública do servidor não configurada)."),
              std::string::npos)
        << c.name << ": " << said;
    ASSERT_TRUE(
        wt::SavePicture(wt::CaptureSettled(box), QM_UI_PICTURES, "main_damaged_settings"));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(child->Wait(30s), std::optional<DWORD>(1)) << c.name;
  }
  fs::remove_all(folder);
}

TEST_F(QuickWindowTest, NewPasswordButtonShowsAnotherPassword) {
  HWND w = StartFirst();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(wt::PumpUntil([&] { return ClientPixel(w, 28, 480) == win::kSuccess; }, 30s));
  const auto copy = [&] { return CopyWith(wt::ControlById(w, kIdCopyPassword)); };
  const std::string before = copy();
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(wt::ClickWithMouse(wt::ControlById(w, kIdNewPassword)));
  wt::Pump(300ms);
  const std::string after = copy();
  ASSERT_FALSE(after.empty());
  EXPECT_NE(after, before);
  // The ID line stays.
  EXPECT_EQ(after.substr(0, after.find("Senha")), before.substr(0, before.find("Senha")));
  PostMessageW(w, kCloseIfIdle, 0, 0);
  EXPECT_EQ(first_->Wait(30s), std::optional<DWORD>(0));
}

TEST_F(QuickWindowTest, RestartWaitsForTheRunningInstanceToEnd) {
  HWND w = StartFirst();
  ASSERT_NE(w, nullptr);
  auto second = wt::Child::Start("\"" QM_QS_EXE "\" --restart");
  ASSERT_TRUE(second);
  // It waits for the lock instead of leaving at once.
  EXPECT_EQ(second->Wait(2s), std::nullopt);
  PostMessageW(w, kCloseIfIdle, 0, 0);
  EXPECT_EQ(first_->Wait(30s), std::optional<DWORD>(0));
  // Then it runs: its own window appears.
  HWND again = wt::WaitForWindow("QuillmoorMain", Title(), 30s);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, w);
  PostMessageW(again, kCloseIfIdle, 0, 0);
  EXPECT_EQ(second->Wait(30s), std::optional<DWORD>(0));
}

TEST_F(QuickWindowTest, WithoutAServerKeyTheProgramSaysSoAndEnds) {
  config::UnsetEnv(config::kServerKeyEnv);
  config::UnsetEnv(config::kServerEnv);
  auto child = wt::Child::Start("\"" QM_QS_EXE "\"");
  ASSERT_TRUE(child);
  HWND box = wt::WaitForWindow("#32770", "Quillmoor", 30s);
  ASSERT_NE(box, nullptr);
  std::string said;
  for (const wt::ControlInfo& c : wt::Controls(box)) said += c.text + "\n";
  EXPECT_NE(said.find("Servidor não configurado ("), std::string::npos) << said;
  EXPECT_NE(said.find("Este executável não tem o servidor embutido."), std::string::npos) << said;
  wt::Pump(1s);  // let the box paint before its picture is taken
  ASSERT_TRUE(wt::SavePicture(wt::Capture(box), QM_UI_PICTURES, "main_no_server"));
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(child->Wait(30s), std::optional<DWORD>(1));
}

bool Shown(HWND top, int id) {
  HWND c = wt::ControlById(top, id);
  return c && IsWindowVisible(c);
}

TEST_F(QuickWindowTest, FullWindowHasTheSidebarAndSwitchesPagesWithTheMouse) {
  ASSERT_TRUE(Launch("\"" QM_RUN_MODES_EXE "\""));
  HWND w = wt::WaitForWindow("QuillmoorMain", "Quillmoor [" + config::Profile() + "]", 30s);
  ASSERT_NE(w, nullptr);
  RECT client;
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 960);
  EXPECT_EQ(client.bottom, 620);
  const struct {
    int id;
    RECT want;
  } support[] = {{kIdPartner, {634, 138, 904, 174}},
                 {kIdConnect, {634, 190, 784, 228}},
                 {kIdEasy, {252, 342, 812, 368}},
                 {kIdInstall, {252, 416, 852, 440}},
                 {kIdCopyID, {538, 142, 572, 176}}};
  for (const auto& c : support) {
    ASSERT_TRUE(Shown(w, c.id)) << c.id;
    const RECT r = ClientRectOf(w, wt::ControlById(w, c.id));
    EXPECT_EQ(r.left, c.want.left) << c.id;
    EXPECT_EQ(r.top, c.want.top) << c.id;
    EXPECT_EQ(r.right, c.want.right) << c.id;
    EXPECT_EQ(r.bottom, c.want.bottom) << c.id;
  }
  for (int id : {kIdDevConnect, kIdDevEdit, kIdDevRemove, kIdDevList, kIdSearch, kIdSetEasy,
                 kIdSetInstall, kIdSetAdmin}) {
    EXPECT_FALSE(Shown(w, id)) << id;
  }
  EXPECT_EQ(wt::Describe(wt::ControlById(w, kIdConnect)).text, "Conectar");

  ASSERT_TRUE(wt::PumpUntil([&] { return ClientPixel(w, 256, 600) == win::kSuccess; }, 30s))
      << "status dot never turned green";
  const wt::Picture shot = wt::Capture(w);
  ASSERT_TRUE(wt::SavePicture(shot, QM_UI_PICTURES, "main_full"));
  const POINT o = ClientOrigin(w);
  EXPECT_EQ(shot.At(o.x + 5, o.y + 300), win::kSidebar);
  EXPECT_EQ(shot.At(o.x + 200, o.y + 117), win::kSidebarSelected);  // the current page's row
  EXPECT_EQ(shot.At(o.x + 100, o.y + 76), win::kSidebarDivider);
  EXPECT_EQ(shot.At(o.x + 500, o.y + 32), win::kBorder);   // the card's edge
  EXPECT_EQ(shot.At(o.x + 610, o.y + 150), win::kBorder);  // the card's divider
  EXPECT_EQ(shot.At(o.x + 300, o.y + 200), win::kIdBox);

  // The devices item, clicked, shows its page's controls and hides the support page's.
  ASSERT_TRUE(wt::ClickAt(w, 100, 165));
  EXPECT_TRUE(wt::PumpUntil([&] { return Shown(w, kIdDevList) && !Shown(w, kIdPartner); }, 5s));
  wt::Pump(300ms);
  const wt::Picture devices = wt::Capture(w);
  ASSERT_TRUE(wt::SavePicture(devices, QM_UI_PICTURES, "main_full_devices"));
  EXPECT_EQ(devices.At(o.x + 200, o.y + 165), win::kSidebarSelected);
  EXPECT_NE(devices.At(o.x + 200, o.y + 117), win::kSidebarSelected);

  // Closing without a tray icon and without a technician ends the program.
  PostMessageW(w, WM_CLOSE, 0, 0);
  EXPECT_EQ(first_->Wait(30s), std::optional<DWORD>(0));
}

TEST_F(QuickWindowTest, TrayModeStartsHiddenAndClosingOnlyHides) {
  ASSERT_TRUE(Launch("\"" QM_RUN_MODES_EXE "\" tray"));
  HWND w = FindMain("Quillmoor [" + config::Profile() + "]");
  ASSERT_NE(w, nullptr);
  wt::Pump(1500ms);
  EXPECT_FALSE(IsWindowVisible(w));
  // A click on the tray icon opens the window.
  PostMessageW(w, kTrayMessage, 0, WM_LBUTTONUP);
  EXPECT_TRUE(wt::PumpUntil([&] { return IsWindowVisible(w) != FALSE; }, 5s));
  // Closing hides it; the program goes on in the notification area.
  PostMessageW(w, WM_CLOSE, 0, 0);
  EXPECT_TRUE(wt::PumpUntil([&] { return !IsWindowVisible(w); }, 5s));
  EXPECT_EQ(first_->Wait(1s), std::nullopt);
  EXPECT_TRUE(IsWindow(w));
  PostMessageW(w, kCloseIfIdle, 0, 0);
  EXPECT_EQ(first_->Wait(30s), std::optional<DWORD>(0));
}

TEST_F(QuickWindowTest, TrayMenuQuitEndsTheProgram) {
  ASSERT_TRUE(Launch("\"" QM_RUN_MODES_EXE "\" tray"));
  HWND w = FindMain("Quillmoor [" + config::Profile() + "]");
  ASSERT_NE(w, nullptr);
  PostMessageW(w, kTrayMessage, 0, WM_RBUTTONUP);
  HWND menu = wt::WaitForWindow("#32768", "", 10s);
  ASSERT_NE(menu, nullptr) << "no tray menu";
  wt::Pump(500ms);
  ASSERT_TRUE(wt::SavePicture(wt::Capture(menu), QM_UI_PICTURES, "main_tray_menu"));
  // "Sair", the last entry, clicked with the mouse.
  RECT r;
  GetWindowRect(menu, &r);
  ASSERT_TRUE(wt::ClickAtScreen({r.left + (r.right - r.left) / 2, r.bottom - 10}));
  EXPECT_EQ(first_->Wait(30s), std::optional<DWORD>(0));
}

TEST_F(QuickWindowTest, AgentWritesItsIDAndIgnoresCloseIfIdle) {
  const char* program_data = std::getenv("ProgramData");
  ASSERT_NE(program_data, nullptr);
  const fs::path machine_dir = fs::path(program_data) / "Quillmoor";
  const fs::path id_file = machine_dir / "id.txt";
  fs::remove(id_file);
  ASSERT_TRUE(Launch("\"" QM_RUN_MODES_EXE "\" agent"));
  HWND w = FindMain("Quillmoor [" + config::Profile() + "]");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(wt::PumpUntil([&] { return fs::exists(id_file); }, 30s)) << id_file;
  wt::Pump(300ms);
  EXPECT_TRUE(std::regex_match(ReadFile(id_file), std::regex("\\d{9}"))) << ReadFile(id_file);
  EXPECT_FALSE(IsWindowVisible(w));
  PostMessageW(w, kCloseIfIdle, 0, 0);
  EXPECT_EQ(first_->Wait(2s), std::nullopt);
  EXPECT_TRUE(IsWindow(w));
  first_.reset();  // ends the agent
  fs::remove_all(machine_dir);
}

// A fault inside a click handler is written to erro.log, once, and the window
// goes on handling messages.
TEST_F(QuickWindowTest, HandlerFaultIsLoggedAndTheWindowGoesOn) {
  InstallCrashLog();
  const std::string cls = wt::UniqueName("QuillmoorFault");
  win::RegisterClass(cls, nullptr, nullptr);
  int clicks = 0;
  HWND w = win::CreateWindow(
      0, cls, "falha", WS_POPUP | WS_VISIBLE, 40, 40, 200, 100, nullptr, nullptr,
      [&](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_COMMAND && LOWORD(wp) == 7) {
          ++clicks;
          if (clicks == 1) throw std::runtime_error("falha de teste no clique");
          return 0;
        }
        return std::nullopt;
      });
  ASSERT_NE(w, nullptr);
  HWND button = win::Control(w, "BUTTON", "ok", BS_PUSHBUTTON, 0, 10, 10, 100, 40, 7);
  ASSERT_TRUE(wt::ClickWithMouse(button));
  ASSERT_TRUE(wt::PumpUntil([&] { return clicks == 1; }, 5s));
  ASSERT_TRUE(wt::ClickWithMouse(button));
  EXPECT_TRUE(wt::PumpUntil([&] { return clicks == 2; }, 5s)) << "the window stopped";
  DestroyWindow(w);
  win::SetOnPanic(nullptr);

  const std::string log = ReadFile(base::PathFromUtf8(crashPath()));
  const std::regex entry(
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)  [^\r\n]*falha de teste no "
      "clique\r\n[^]*\r\n");
  EXPECT_TRUE(std::regex_match(log, entry)) << log;
  EXPECT_EQ(log.find("falha de teste"), log.rfind("falha de teste")) << "more than one entry";
}

}  // namespace
}  // namespace quillmoor::ui
