// The quick-support program as a user meets it: the real quillmoor-qs.exe against
// a real rendezvous server, driven with real mouse input, its pictures saved to
// build/test-logs/ui. Needs Wine with an X display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#include "base/win/wide.h"
#include "client/testing/real_server.h"
#include "config/env.h"
#include "config/settings.h"
#include "secure/errors.h"
#include "session/file_client.h"
#include "session/viewer.h"
#include "ui/prompts/consent.h"
#include "ui/main/main_window_win.h"
#include "ui/main/run.h"
#include "win/brand.h"
#include "win/testing/child_process.h"
#include "win/testing/ui_test.h"
#include "win/window.h"

namespace quillmoor::ui {
namespace {

namespace fs = std::filesystem;
namespace wt = win::testing;
using namespace std::chrono_literals;

constexpr win::Color kBrandBar = win::Hex(0x4750B5);

std::string ClipboardText() {
  if (!OpenClipboard(nullptr)) return {};
  std::string text;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
      text = base::win::Narrow(p);
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return text;
}

// Clicks `button` and waits for the clipboard to change (watched without opening
// it, so the program is never kept from writing), then reads it.
std::string CopyWith(HWND button) {
  const DWORD before = GetClipboardSequenceNumber();
  if (!wt::ClickWithMouse(button)) return {};
  if (!wt::PumpUntil([&] { return GetClipboardSequenceNumber() != before; }, 10s)) return {};
  wt::Pump(200ms);
  return ClipboardText();
}

// The client area's top-left corner inside the window's captured picture.
POINT ClientOrigin(HWND w) {
  RECT wr;
  GetWindowRect(w, &wr);
  POINT p{0, 0};
  ClientToScreen(w, &p);
  return {p.x - wr.left, p.y - wr.top};
}

COLORREF ClientPixel(HWND w, int x, int y) {
  const POINT o = ClientOrigin(w);
  return wt::Capture(w).At(o.x + x, o.y + y);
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
    config::UnsetEnv(config::kProfileEnv);
    config::UnsetEnv(config::kServerEnv);
    config::UnsetEnv(config::kServerKeyEnv);
    if (!dir_.empty()) fs::remove_all(base::PathFromUtf8(dir_));
  }

  // The profile as the program reads it (config::Profile keeps only some characters).
  std::string Title() const { return "Varnetis — Suporte remoto [" + config::Profile() + "]"; }

  // Starts the program and waits for its window.
  HWND StartFirst() {
    if (!Launch("\"" QM_QS_EXE "\"")) return nullptr;
    return wt::WaitForWindow("QuillmoorMain", Title(), 30s);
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
// banner stays on top while the technician is connected, the technician's chat
// line opens the chat window, a file it sends is followed by a toast, and when
// the technician leaves the banner goes and another password is shown.
TEST_F(QuickWindowTest, AllowedSessionShowsBannerChatAndFileToastThenANewPassword) {
  HWND w = StartFirst();
  ASSERT_NE(w, nullptr) << "no main window titled " << Title();
  ASSERT_TRUE(wt::PumpUntil([&] { return ClientPixel(w, 28, 480) == win::kSuccess; }, 30s));
  std::smatch m;
  const std::string copied = CopyWith(wt::ControlById(w, kIdCopyID));
  ASSERT_TRUE(std::regex_search(copied, m, std::regex("ID: ([0-9 ]+)\r?\nSenha: (\\S+)")))
      << copied;
  const std::string id = m[1].str(), password = m[2].str();

  Technician tech;
  const fs::path tech_dir = fs::temp_directory_path() / (profile_ + "-tech");
  ASSERT_TRUE(tech.Open(tech_dir));
  std::optional<base::Result<client::Session>> dialled;
  std::jthread dial([&] { dialled.emplace(tech.app->Connect(base::Context::New(), id, password)); });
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

  (*viewer)->SendChat("Olá, vou verificar a impressora.");
  HWND chat = wt::WaitForWindow("QuillmoorChat", "", 30s);
  ASSERT_NE(chat, nullptr) << "the technician's chat line opened no chat window";
  EXPECT_EQ(win::GetText(chat).rfind("Chat com o técnico — ", 0), 0u) << win::GetText(chat);
  ASSERT_TRUE(wt::SavePicture(wt::CaptureSettled(chat), QM_UI_PICTURES, "chat_live"));

  // A file from the technician: a toast follows it and says when it arrived.
  const fs::path local = fs::temp_directory_path() / (profile_ + "-relatorio.txt");
  std::ofstream(local, std::ios::binary) << std::string(300000, 'x');
  const fs::path into = fs::temp_directory_path() / (profile_ + "-recebidos");
  fs::create_directories(into);
  session::FileClient files([&] { return (*viewer)->OpenRawStream(); },
                            [&](const std::vector<std::string>& paths) {
                              (*viewer)->SetRemoteFiles(paths);
                              return base::Status{};
                            });
  auto stored = files.UploadCtx(base::Context::New(), local, base::Utf8OfPath(into), nullptr);
  ASSERT_TRUE(stored) << stored.error().Text();
  EXPECT_TRUE(fs::exists(into / local.filename()));
  HWND toast = wt::WaitForWindow("QuillmoorToast", "", 15s);
  ASSERT_NE(toast, nullptr) << "no toast for the received file";
  EXPECT_TRUE(GetWindowLongPtrW(toast, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
  ASSERT_TRUE(wt::SavePicture(wt::CaptureSettled(toast), QM_UI_PICTURES, "toast_live"));
  fs::remove(local);
  fs::remove_all(into);

  (*viewer)->Close();
  EXPECT_TRUE(wt::PumpUntil([&] { return ended.load(); }, 10s));
  EXPECT_TRUE(wt::PumpUntil([&] { return !IsWindow(banner); }, 30s)) << "banner stayed";
  const std::string after = CopyWith(wt::ControlById(w, kIdCopyPassword));
  EXPECT_EQ(after.find(password), std::string::npos) << "the password did not change";
  viewer->reset();
  fs::remove_all(tech_dir);
  PostMessageW(w, kCloseIfIdle, 0, 0);
  EXPECT_EQ(first_->Wait(30s), std::optional<DWORD>(0));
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

// After a reboot the technician asked for, the program comes back with the same
// password and says so in a toast.
TEST_F(QuickWindowTest, AfterARemoteRebootTheSamePasswordAndANotice) {
  fs::create_directories(base::PathFromUtf8(dir_));
  const app::ResumeState resume{.Password = "k7m2x9q4",
                                .Tech = "123456789",
                                .Until = std::chrono::system_clock::now() + 10min};
  ASSERT_TRUE(app::WriteResume(dir_, resume));
  HWND w = StartFirst();
  ASSERT_NE(w, nullptr);
  HWND toast = wt::WaitForWindow("QuillmoorToast", "", 15s);
  ASSERT_NE(toast, nullptr) << "no notice of the restart";
  ASSERT_TRUE(wt::SavePicture(wt::CaptureSettled(toast), QM_UI_PICTURES, "toast_resumed"));
  const std::string copied = CopyWith(wt::ControlById(w, kIdCopyPassword));
  EXPECT_NE(copied.find("k7m2-x9q4"), std::string::npos) << copied;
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

// A real left click at a point of the screen.
bool ClickAtScreen(int x, int y) {
  const POINT p{x, y};
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  INPUT in[3] = {};
  for (INPUT& i : in) i.type = INPUT_MOUSE;
  in[0].mi.dx = (p.x * 65535 + sw / 2) / (sw - 1);
  in[0].mi.dy = (p.y * 65535 + sh / 2) / (sh - 1);
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  return wt::SendRaw(in);
}

// A real left click at a point of `w`'s client area.
bool ClickAt(HWND w, int x, int y) {
  POINT p{x, y};
  ClientToScreen(w, &p);
  return ClickAtScreen(p.x, p.y);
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
  ASSERT_TRUE(ClickAt(w, 100, 165));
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
  ASSERT_TRUE(ClickAtScreen(r.left + (r.right - r.left) / 2, r.bottom - 10));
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
