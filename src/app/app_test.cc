// Two App objects, a host and a technician, talking through the real server on
// 127.0.0.1: consent, refusal, busy, wrong passwords and lock-out, the unattended
// password, and resume after a reboot.

#include "base/testing/file_text.h"
#include "app/app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>

#include "app/modes.h"
#include "app/password.h"
#include "app/unattended.h"
#include "base/log.h"
#include "config/env.h"
#include "config/settings.h"
#include "platform/synthetic/synthetic.h"
#include "proto/device_id.h"
#include "secure/errors.h"
#include "client/testing/process_usage.h"
#include "client/testing/real_server.h"
#include "session/viewer.h"

namespace quillmoor::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What one App reported through its Events.
struct Recorder {
  std::mutex mu;
  std::condition_variable cv;
  bool online = false;
  std::vector<HostSession> asked, started;
  std::vector<std::string> ended;
  base::Duration end_linger{};  // OnHostEnd returns this long after recording the end
  std::vector<std::pair<std::string, bool>> fails;
  int updates = 0;
  std::function<bool(const HostSession&)> answer;  // OnAsk; absent: no OnAsk at all

  template <typename Pred>
  bool WaitFor(Pred pred, base::Duration limit = 15s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, pred);
  }
  template <typename F>
  auto Locked(F f) {
    std::lock_guard lock(mu);
    return f();
  }
};

Events EventsFor(Recorder& r, bool with_ask) {
  Events e;
  auto note = [&r](auto f) {
    std::lock_guard lock(r.mu);
    f();
    r.cv.notify_all();
  };
  e.OnStatus = [&r, note](client::Status s, const std::string&) {
    note([&] { r.online = s == client::Status::kOnline; });
  };
  e.OnHostStart = [&r, note](const HostSession& hs) { note([&] { r.started.push_back(hs); }); };
  e.OnHostEnd = [&r, note](const std::string& why) {
    note([&] { r.ended.push_back(why); });
    std::this_thread::sleep_for(r.Locked([&] { return r.end_linger; }));
  };
  e.OnAuthFail = [&r, note](const std::string& from, bool locked) {
    note([&] { r.fails.emplace_back(from, locked); });
  };
  e.OnUpdateReady = [&r, note] { note([&] { ++r.updates; }); };
  if (with_ask) {
    e.OnAsk = [&r, note](const HostSession& hs) {
      note([&] { r.asked.push_back(hs); });
      std::function<bool(const HostSession&)> answer;
      {
        std::lock_guard lock(r.mu);
        answer = r.answer;
      }
      return answer ? answer(hs) : true;
    };
  }
  return e;
}

// Polls `pred` (for states no event announces) for up to `limit`.
template <typename Pred>
bool Eventually(Pred pred, base::Duration limit = 15s) {
  for (auto end = base::After(limit); base::Now() < end; std::this_thread::sleep_for(20ms)) {
    if (pred()) return true;
  }
  return pred();
}

// One running App with its own configuration folder.
struct Side {
  Recorder rec;
  std::unique_ptr<App> app;
  base::ContextPtr ctx = base::Context::New();

  bool Open(const fs::path& dir, bool with_ask, platform::Host platform, AppTuning tuning,
            bool viewer_open = false) {
    tuning.dir = dir.string();
    auto a = App::New(EventsFor(rec, with_ask), std::move(platform), std::move(tuning));
    EXPECT_TRUE(a) << (a ? "" : a.error().Text());
    if (!a) return false;
    app = std::move(*a);
    if (viewer_open) app->ViewerOpened();
    app->Start(ctx);
    return rec.WaitFor([&] { return rec.online; }) && !app->Client().ID().empty();
  }
  void Close() {
    ctx->Cancel();
    app.reset();
    ctx = base::Context::New();
    rec.online = false;
  }
  std::string ID() { return app->Client().ID(); }
};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("qm-app-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    StartServer();
    tuning_.client.backoff_min = 100ms;
    tuning_.client.backoff_max = 400ms;
    tuning_.exe = (root_ / "quillmoor.exe").string();  // no update leftovers to touch
  }
  void TearDown() override {
    tech_.Close();
    host_.Close();
    server_.reset();
    config::UnsetEnv(config::kServerEnv);
    config::UnsetEnv(config::kServerKeyEnv);
    fs::remove_all(root_);
  }

  void StartServer(client::testing::RealServerOptions options = {}) {
    server_.reset();
    auto server = client::testing::RealServer::Start(options);
    ASSERT_TRUE(server) << server.error().Text();
    server_ = std::move(*server);
    config::SetEnv(config::kServerEnv, server_->Addr());
    config::SetEnv(config::kServerKeyEnv, base::Base64Encode(server_->PublicKey()));
  }

  // A server offering `image` as the new build; the App's "executable" holds `old`.
  void OfferUpdate(std::string_view image, std::string_view old) {
    base::testing::WriteFileText(tuning_.exe, old);
    StartServer({.update = std::string(image)});
  }
  std::string ExeText() { return base::testing::ReadFileText(tuning_.exe); }

  bool OpenHost(bool with_ask) {
    return host_.Open(root_ / "host", with_ask, platform::synthetic::NewSyntheticHost(), tuning_);
  }
  bool OpenTech(bool viewer_open = false) {
    return tech_.Open(root_ / "tech", false, {}, tuning_, viewer_open);
  }

  base::Result<client::Session> Connect(const std::string& password, bool* waited = nullptr) {
    return tech_.app->Connect(base::Context::New()->WithTimeout(30s), host_.ID(), password,
                              [waited] {
                                if (waited) *waited = true;
                              });
  }

  fs::path root_;
  std::unique_ptr<client::testing::RealServer> server_;
  AppTuning tuning_;
  Side host_, tech_;
};

// Shows the remote picture until the first frame, then ends the session.
void ViewUntilFirstFrame(client::Session sess) {
  std::promise<void> frame;
  std::once_flag once;
  session::ViewerCallbacks cb;
  cb.OnFrame = [&](const std::vector<codec::Rect>&, bool) {
    std::call_once(once, [&] { frame.set_value(); });
  };
  auto viewer = session::Viewer::New(std::move(sess.Conn), cb);
  ASSERT_TRUE(viewer) << viewer.error().Text();
  EXPECT_EQ(frame.get_future().wait_for(15s), std::future_status::ready);
  (*viewer)->Close();
}

TEST_F(AppTest, WithoutOnAskAnAuthenticatedRequestIsServed) {
  ASSERT_TRUE(OpenHost(false));
  ASSERT_TRUE(OpenTech());
  const std::string pw = host_.app->Password();
  // As a person types it: capitals and the displayed dash.
  std::string typed = DisplayPassword(pw);
  for (char& c : typed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  bool waited = false;
  auto sess = Connect(typed, &waited);
  ASSERT_TRUE(sess) << sess.error().Text();
  EXPECT_TRUE(waited);
  EXPECT_EQ(sess->Peer, proto::NormalizeID(host_.ID()));
  ASSERT_TRUE(host_.rec.WaitFor([&] { return !host_.rec.started.empty(); }));
  EXPECT_TRUE(host_.app->Busy());
  const HostSession hs = host_.rec.Locked([&] { return host_.rec.started[0]; });
  EXPECT_EQ(hs.Peer, tech_.ID());
  EXPECT_EQ(hs.Path, sess->Path);

  ViewUntilFirstFrame(std::move(*sess));
  ASSERT_TRUE(host_.rec.WaitFor([&] { return !host_.rec.ended.empty(); }));
  EXPECT_TRUE(Eventually([&] { return !host_.app->Busy(); }));
}

TEST_F(AppTest, TheSessionDiagnosticLogIsOffUntilASinkTakesDebugLines) {
  EXPECT_FALSE(base::LogEnabled(base::LogLevel::kDebug));
  std::mutex mu;
  std::vector<std::string> lines;
  base::ScopedLogSink debug(
      [&](const base::LogEntry& e) {
        std::lock_guard lock(mu);
        lines.emplace_back(e.text);
      },
      base::LogLevel::kDebug);
  // The first capturer fails, which the session notes in its diagnostic log.
  platform::Host platform = platform::synthetic::NewSyntheticHost();
  auto failed = std::make_shared<std::atomic<bool>>(false);
  platform.NewCapturer = [real = platform.NewCapturer,
                          failed]() -> base::Result<std::unique_ptr<platform::Capturer>> {
    if (!failed->exchange(true)) return base::Fail("sem tela");
    return real();
  };
  ASSERT_TRUE(host_.Open(root_ / "host", false, platform, tuning_));
  ASSERT_TRUE(OpenTech());
  auto sess = Connect(host_.app->Password());
  ASSERT_TRUE(sess) << sess.error().Text();
  ViewUntilFirstFrame(std::move(*sess));
  std::lock_guard lock(mu);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "captura indisponível (tentando de novo): sem tela"),
            lines.end());
}

TEST_F(AppTest, RefusedAndUnansweredRequests) {
  tuning_.consent_wait = 1500ms;
  ASSERT_TRUE(OpenHost(true));
  ASSERT_TRUE(OpenTech());
  host_.rec.answer = [](const HostSession&) { return false; };
  auto refused = Connect(host_.app->Password());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(ErrRefused)) << refused.error().Text();
  ASSERT_EQ(host_.rec.Locked([&] { return host_.rec.asked.size(); }), 1u);
  EXPECT_EQ(host_.rec.asked[0].Peer, tech_.ID());
  ASSERT_TRUE(Eventually([&] { return !host_.app->Busy(); }));

  // Nobody answers at the host: the technician gives up after the consent wait.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  host_.rec.answer = [released](const HostSession&) {
    released.wait_for(10s);
    return true;
  };
  auto unanswered = Connect(host_.app->Password());
  release.set_value();
  ASSERT_FALSE(unanswered);
  EXPECT_TRUE(unanswered.error().Is(ErrNoConsent)) << unanswered.error().Text();
  EXPECT_EQ(unanswered.error().Text(), "o cliente não respondeu ao pedido de acesso");
  // The late "yes" finds the technician gone: no session is started.
  EXPECT_FALSE(host_.rec.WaitFor([&] { return !host_.rec.started.empty(); }, 1s));
  EXPECT_FALSE(host_.app->Busy());
}

TEST_F(AppTest, ASecondRequestDuringASessionGetsBusy) {
  ASSERT_TRUE(OpenHost(false));
  ASSERT_TRUE(OpenTech());
  auto first = Connect(host_.app->Password());
  ASSERT_TRUE(first) << first.error().Text();
  auto viewer = session::Viewer::New(std::move(first->Conn), {});
  ASSERT_TRUE(viewer);
  ASSERT_TRUE(Eventually([&] { return host_.app->Busy(); }));

  auto second = Connect(host_.app->Password());
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().Is(ErrBusy)) << second.error().Text();
  EXPECT_EQ(second.error().Text(), "o computador já está em outra sessão");
  EXPECT_EQ(host_.rec.Locked([&] { return host_.rec.started.size(); }), 1u);

  // Ending the session here frees the host for the next request, already when
  // the end is announced (the announcement lingers to show it).
  host_.rec.Locked([&] { host_.rec.end_linger = 500ms; });
  host_.app->EndHostSession();
  ASSERT_TRUE(host_.rec.WaitFor([&] { return !host_.rec.ended.empty(); }));
  EXPECT_EQ(host_.rec.ended[0], session::kReasonLocal);
  viewer->reset();
  auto third = Connect(host_.app->Password());
  EXPECT_TRUE(third) << (third ? "" : third.error().Text());
}

// The host counts as free as soon as its session has ended for the technician,
// even while a task of that session still runs (here a system-information query
// that takes its time): a technician reconnecting at once is not told it is busy.
TEST_F(AppTest, TheHostIsFreeAsSoonAsItsSessionEnds) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto asked = std::make_shared<std::atomic<bool>>(false);
  platform::Host platform = platform::synthetic::NewSyntheticHost();
  platform.SysInfo = [released, asked] {
    *asked = true;
    released.wait_for(30s);
    return platform::synthetic::SyntheticSysInfo();
  };
  ASSERT_TRUE(host_.Open(root_ / "host", false, platform, tuning_));
  ASSERT_TRUE(OpenTech());
  auto first = Connect(host_.app->Password());
  ASSERT_TRUE(first) << first.error().Text();
  auto viewer = session::Viewer::New(std::move(first->Conn), {});
  ASSERT_TRUE(viewer) << viewer.error().Text();
  (*viewer)->RequestSysInfo();
  ASSERT_TRUE(Eventually([&] { return asked->load(); }));

  (*viewer)->Close();
  EXPECT_TRUE(host_.rec.WaitFor([&] { return !host_.rec.ended.empty(); }, 10s));
  EXPECT_FALSE(host_.app->Busy());
  auto second = Connect(host_.app->Password());
  release.set_value();
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_EQ(host_.rec.Locked([&] { return host_.rec.ended; }),
            std::vector<std::string>{session::kReasonTechnician});
  second->Conn->Close();
  viewer->reset();
}

TEST_F(AppTest, FifthWrongPasswordLocksUntilANewPassword) {
  ASSERT_TRUE(OpenHost(false));
  ASSERT_TRUE(OpenTech());
  for (int i = 1; i <= 5; ++i) {
    auto r = Connect("errada99");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(secure::ErrWrongPassword)) << i << ": " << r.error().Text();
    ASSERT_TRUE(host_.rec.WaitFor([&] { return host_.rec.fails.size() == size_t(i); }));
    EXPECT_EQ(host_.rec.fails.back().first, tech_.ID());
    EXPECT_EQ(host_.rec.fails.back().second, i == 5) << i;
  }
  // Locked: even the right password is refused, and not counted again.
  auto locked = Connect(host_.app->Password());
  ASSERT_FALSE(locked);
  EXPECT_TRUE(locked.error().Is(secure::ErrTooManyAttempts)) << locked.error().Text();
  EXPECT_EQ(host_.rec.Locked([&] { return host_.rec.fails.size(); }), 5u);

  const std::string fresh = host_.app->NewPassword();
  auto ok = Connect(fresh);
  EXPECT_TRUE(ok) << (ok ? "" : ok.error().Text());
}

// A flood of requests that never go further than the server's "incoming": the
// host establishes only a few at once, drops the rest on arrival, and a real
// technician gets through once the flood's attempts have timed out.
TEST_F(AppTest, AFloodOfRequestsIsCappedAndTheTechnicianStillGetsIn) {
  StartServer({.connect_burst = 100});
  tuning_.max_establishing = 3;
  tuning_.establish.accept_limit = 3s;
  ASSERT_TRUE(OpenHost(false));
  ASSERT_TRUE(OpenTech());

  std::atomic<bool> flooding = true;
  auto most = std::async(std::launch::async, [&] {
    int seen = 0;
    for (auto end = base::After(20s); flooding && base::Now() < end;
         std::this_thread::sleep_for(2ms)) {
      seen = std::max(seen, host_.app->Establishing());
    }
    return seen;
  });
  constexpr int kFlood = 30;
  for (int i = 0; i < kFlood; ++i) {
    auto offer = tech_.app->Client().RequestSession(base::Context::New()->WithTimeout(5s), host_.ID());
    ASSERT_TRUE(offer) << i << ": " << offer.error().Text();
  }
  // Every "incoming" has reached the host by now or soon; the extras hold nothing.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(host_.app->Establishing(), 3);
  flooding = false;
  EXPECT_EQ(most.get(), 3);

  ASSERT_TRUE(Eventually([&] { return host_.app->Establishing() == 0; }));
  auto sess = Connect(host_.app->Password());
  ASSERT_TRUE(sess) << sess.error().Text();
  EXPECT_TRUE(host_.rec.WaitFor([&] { return host_.rec.started.size() == 1; }));
  EXPECT_TRUE(host_.rec.Locked([&] { return host_.rec.fails.empty(); }));
  sess->Conn->Close();
}

// Requests that go no further than the server's "incoming" (nobody follows them
// up on either path): each holds one thread of the host while it waits, and gives
// its place up once no partner has come within the partner wait, long before
// the accept limit, so a technician is not crowded out by a steady flood.
TEST_F(AppTest, ARequestNobodyFollowsUpHoldsOneThreadAndGivesItsPlaceUp) {
  StartServer({.connect_burst = 100});
  tuning_.max_establishing = 6;
  tuning_.establish.partner_wait = 2s;
  ASSERT_TRUE(OpenHost(false));
  ASSERT_TRUE(OpenTech());
  std::this_thread::sleep_for(300ms);  // the clients' start-up threads have settled
  const auto before = client::testing::MeasureProcessUsage(0);
  ASSERT_EQ(before.error, "");

  constexpr int kPending = 6;
  for (int i = 0; i < kPending; ++i) {
    auto offer = tech_.app->Client().RequestSession(base::Context::New()->WithTimeout(5s), host_.ID());
    ASSERT_TRUE(offer) << i << ": " << offer.error().Text();
  }
  ASSERT_TRUE(Eventually([&] { return host_.app->Establishing() == kPending; }, 5s));
  std::this_thread::sleep_for(300ms);  // every attempt has opened its paths
  const auto during = client::testing::MeasureProcessUsage(0);
  ASSERT_EQ(during.error, "");
  const auto start = base::Now();
  EXPECT_LE(during.threads, before.threads + kPending + 2)
      << "threads before " << before.threads << ", with " << kPending << " pending " << during.threads;

  ASSERT_TRUE(Eventually([&] { return host_.app->Establishing() == 0; }, 10s));
  EXPECT_LT(base::Now() - start, 5s) << "places were held past the partner wait";
  auto sess = Connect(host_.app->Password());
  ASSERT_TRUE(sess) << sess.error().Text();
  EXPECT_TRUE(host_.rec.Locked([&] { return host_.rec.fails.empty(); }));
  sess->Conn->Close();
}

TEST_F(AppTest, UnattendedPasswordIsAdmittedWithoutAsking) {
  ASSERT_TRUE(OpenHost(true));
  ASSERT_TRUE(OpenTech());
  host_.rec.answer = [](const HostSession&) { return false; };
  ASSERT_TRUE(SetUnattendedPasswordIn(host_.app->Dir(), "Acesso-Fixo-2026"));
  auto sess = Connect("acessofixo2026");
  ASSERT_TRUE(sess) << sess.error().Text();
  EXPECT_EQ(host_.rec.Locked([&] { return host_.rec.asked.size(); }), 0u);
  sess->Conn->Close();
  ASSERT_TRUE(Eventually([&] { return !host_.app->Busy(); }));

  // The session password still goes through the local user.
  auto asked = Connect(host_.app->Password());
  ASSERT_FALSE(asked);
  EXPECT_TRUE(asked.error().Is(ErrRefused));
  EXPECT_EQ(host_.rec.Locked([&] { return host_.rec.asked.size(); }), 1u);
}

TEST_F(AppTest, ResumeAfterARemoteRebootTrustsTheSameTechnicianOnce) {
  std::atomic<int> reboots{0};
  platform::Host rebootable = platform::synthetic::NewSyntheticHost();
  rebootable.Reboot = [&reboots] {
    ++reboots;
    return base::Status{};
  };
  ASSERT_TRUE(host_.Open(root_ / "host", true, std::move(rebootable), tuning_));
  ASSERT_TRUE(OpenTech());
  const std::string pw = host_.app->Password();
  const std::string host_id = host_.ID();

  // The technician asks for the reboot from inside the session.
  auto sess = Connect(pw);
  ASSERT_TRUE(sess) << sess.error().Text();
  std::promise<std::string> answer;
  std::once_flag once;
  session::ViewerCallbacks cb;
  cb.OnRebooting = [&] { std::call_once(once, [&] { answer.set_value("reboot"); }); };
  cb.OnNotice = [&](const std::string& text) { std::call_once(once, [&] { answer.set_value(text); }); };
  auto viewer = session::Viewer::New(std::move(sess->Conn), cb);
  ASSERT_TRUE(viewer) << viewer.error().Text();
  (*viewer)->Reboot();
  auto said = answer.get_future();
  ASSERT_EQ(said.wait_for(15s), std::future_status::ready);
  EXPECT_EQ(said.get(), "reboot");
  EXPECT_EQ(reboots, 1);
  EXPECT_TRUE(fs::exists(root_ / "host" / "retomar.dat"));
  viewer->reset();
  ASSERT_TRUE(Eventually([&] { return !host_.app->Busy(); }));
  host_.rec.Locked([&] { host_.rec.asked.clear(); });

  // The program starts again after the reboot.
  host_.Close();
  ASSERT_TRUE(OpenHost(true));
  EXPECT_TRUE(host_.app->Resumed());
  EXPECT_EQ(host_.app->Password(), pw);
  EXPECT_EQ(host_.ID(), host_id);
  host_.rec.answer = [](const HostSession&) { return false; };

  auto trusted = Connect(pw);
  ASSERT_TRUE(trusted) << trusted.error().Text();
  EXPECT_EQ(host_.rec.Locked([&] { return host_.rec.asked.size(); }), 0u);
  EXPECT_FALSE(fs::exists(root_ / "host" / "retomar.dat"));
  trusted->Conn->Close();
  ASSERT_TRUE(Eventually([&] { return !host_.app->Busy(); }));

  auto again = Connect(pw);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(ErrRefused));
  EXPECT_EQ(host_.rec.Locked([&] { return host_.rec.asked.size(); }), 1u);
}

TEST_F(AppTest, ExpiredOrEmptyResumeStateIsDeleted) {
  ASSERT_TRUE(OpenHost(true));
  const std::string tech = "123456789";
  for (const ResumeState& s : {ResumeState{"abcdefgh", tech, std::chrono::system_clock::now() - 1s},
                               ResumeState{"", tech, std::chrono::system_clock::now() + 600s}}) {
    ASSERT_TRUE(WriteResume(host_.app->Dir(), s));
    host_.Close();
    ASSERT_TRUE(OpenHost(true));
    EXPECT_FALSE(host_.app->Resumed());
    EXPECT_NE(host_.app->Password(), s.Password);
    EXPECT_FALSE(fs::exists(root_ / "host" / "retomar.dat"));
  }
}

// The key and endpoint texts a build of the program carries.
const UpdateOrigin kOrigin{"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=", "suporte.example.com:21900"};

TEST_F(AppTest, AnOfferedUpdateWaitsForTheLastViewerWindow) {
  tuning_.update_origin = kOrigin;
  // Built for this program's server.
  const std::string image = "MZ" + kOrigin.key + kOrigin.endpoint + std::string(100000, 'q');
  OfferUpdate(image, "MZ velho");
  ASSERT_TRUE(OpenTech(/*viewer_open=*/true));
  // Offered with the welcome, but a viewer window is open.
  EXPECT_FALSE(tech_.rec.WaitFor([&] { return tech_.rec.updates > 0; }, 1s));
  EXPECT_EQ(ExeText(), "MZ velho");

  tech_.app->ViewerClosed();
  ASSERT_TRUE(tech_.rec.WaitFor([&] { return tech_.rec.updates > 0; }));
  EXPECT_EQ(ExeText(), image);
  EXPECT_EQ(base::testing::ReadFileText(tuning_.exe + ".old"), "MZ velho");

  // The same offer again (another window closes) installs nothing more.
  tech_.app->ViewerOpened();
  tech_.app->ViewerClosed();
  EXPECT_FALSE(tech_.rec.WaitFor([&] { return tech_.rec.updates > 1; }, 500ms));

  // The next start removes the replaced executable.
  tech_.Close();
  ASSERT_TRUE(OpenTech());
  EXPECT_FALSE(fs::exists(tuning_.exe + ".old"));
}

TEST_F(AppTest, QuickModeIgnoresUpdateOffers) {
  tuning_.update_origin = kOrigin;
  OfferUpdate("MZ novo" + kOrigin.key + kOrigin.endpoint, "MZ velho");
  QuickMode = true;
  const bool opened = OpenTech();
  QuickMode = false;
  ASSERT_TRUE(opened);
  EXPECT_FALSE(tech_.rec.WaitFor([&] { return tech_.rec.updates > 0; }, 1s));
  EXPECT_EQ(ExeText(), "MZ velho");
}

TEST_F(AppTest, ImagesThatAreNotForThisProgramAreNotInstalled) {
  struct Case {
    const char* name;
    std::string image;
    UpdateOrigin origin;
  } cases[] = {
      {"not a Windows program", "#!/bin/sh" + kOrigin.key + kOrigin.endpoint, kOrigin},
      {"a build without a server key of its own", "MZ qualquer coisa", {"", kOrigin.endpoint}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tuning_.update_origin = c.origin;
    OfferUpdate(c.image, "MZ velho");
    ASSERT_TRUE(OpenTech());
    EXPECT_FALSE(tech_.rec.WaitFor([&] { return tech_.rec.updates > 0; }, 1s));
    EXPECT_EQ(ExeText(), "MZ velho");
    EXPECT_FALSE(fs::exists(tuning_.exe + ".new"));
    tech_.Close();
  }
}

}  // namespace
}  // namespace quillmoor::app
