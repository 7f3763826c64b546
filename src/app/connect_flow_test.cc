// The technician's connect steps against the real server on 127.0.0.1, with a
// host App whose user answers the consent question; and the texts a user sees.

#include "app/connect_flow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>

#include "app/password.h"
#include "app/text_fold.h"
#include "base/bytes.h"
#include "client/testing/real_server.h"
#include "config/env.h"
#include "config/settings.h"
#include "platform/synthetic/synthetic.h"
#include "proto/device_id.h"
#include "secure/errors.h"

namespace quillmoor::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One App with its own folder, waited on until registered.
struct RunningApp {
  std::mutex mu;
  std::condition_variable cv;
  bool online = false;
  std::unique_ptr<App> app;
  base::ContextPtr ctx = base::Context::New();

  bool Open(const fs::path& dir, platform::Host platform, std::function<bool()> answer) {
    Events e;
    e.OnStatus = [this](client::Status s, const std::string&) {
      std::lock_guard lock(mu);
      online = s == client::Status::kOnline;
      cv.notify_all();
    };
    if (answer) e.OnAsk = [answer](const HostSession&) { return answer(); };
    AppTuning tuning;
    tuning.dir = dir.string();
    tuning.exe = (dir / "quillmoor.exe").string();
    tuning.client.backoff_min = 100ms;
    auto a = App::New(std::move(e), std::move(platform), std::move(tuning));
    EXPECT_TRUE(a) << (a ? "" : a.error().Text());
    if (!a) return false;
    app = std::move(*a);
    app->Start(ctx);
    return WaitOnline(true) && !app->Client().ID().empty();
  }
  bool WaitOnline(bool want) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 15s, [&] { return online == want; });
  }
  ~RunningApp() {
    ctx->Cancel();
    app.reset();
  }
};

class ConnectFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("qm-connect-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    auto server = client::testing::RealServer::Start();
    ASSERT_TRUE(server) << server.error().Text();
    server_ = std::move(*server);
    config::SetEnv(config::kServerEnv, server_->Addr());
    config::SetEnv(config::kServerKeyEnv, base::Base64Encode(server_->PublicKey()));
    ASSERT_TRUE(host_->Open(root_ / "host", platform::synthetic::NewSyntheticHost(),
                           [this] { return allow_.load(); }));
    ASSERT_TRUE(tech_->Open(root_ / "tech", {}, nullptr));
    book_ = std::make_unique<Book>((root_ / "tech").string());
    flow_ = std::make_unique<ConnectFlow>(*tech_->app, *book_);
    host_id_ = host_->app->Client().ID();
  }
  void TearDown() override {
    flow_.reset();
    tech_.reset();
    host_.reset();
    server_.reset();
    config::UnsetEnv(config::kServerEnv);
    config::UnsetEnv(config::kServerKeyEnv);
    fs::remove_all(root_);
  }

  DialResult DialHost(const std::string& password, bool saved, bool remember = false) {
    return flow_->Dial(base::Context::New(), {host_id_, password, remember, saved});
  }

  fs::path root_;
  std::unique_ptr<client::testing::RealServer> server_;
  std::atomic<bool> allow_{true};
  std::unique_ptr<RunningApp> host_ = std::make_unique<RunningApp>();
  std::unique_ptr<RunningApp> tech_ = std::make_unique<RunningApp>();
  std::unique_ptr<Book> book_;
  std::unique_ptr<ConnectFlow> flow_;
  std::string host_id_;
};

TEST_F(ConnectFlowTest, ChecksLooksUpAndDialsOnTasks) {
  EXPECT_TRUE(flow_->CheckID(host_id_));
  EXPECT_TRUE(flow_->CheckID(host_id_.substr(0, 8)).error().Is(ErrShortID));
  EXPECT_TRUE(flow_->CheckID(tech_->app->Client().ID()).error().Is(ErrOwnID));

  Partner online = flow_->LookUp(base::Context::New(), host_id_);
  EXPECT_FALSE(online.offline);
  EXPECT_EQ(online.reported_name, "QUILLMOOR-SINTETICO");
  EXPECT_EQ(PasswordLabel(online), "QUILLMOOR-SINTETICO (" + proto::FormatID(host_id_) + ")");
  EXPECT_TRUE(online.saved_password.empty());
  const std::string nobody = host_id_ == "999999999" ? "999999998" : "999999999";
  EXPECT_TRUE(flow_->LookUp(base::Context::New(), nobody).offline);

  // A dial on the flow's task: the waiting callback, then the result, both off
  // this thread; the password is kept as asked.
  const std::string password = DisplayPassword(host_->app->Password());
  std::atomic<int> waited{0};
  std::promise<std::pair<DialResult, std::thread::id>> done;
  flow_->StartDial({host_id_, password, /*remember=*/true, /*saved=*/false}, [&] { ++waited; },
                   [&](DialResult r) { done.set_value({std::move(r), std::this_thread::get_id()}); });
  auto fut = done.get_future();
  ASSERT_EQ(fut.wait_for(60s), std::future_status::ready);
  auto [result, thread] = fut.get();
  ASSERT_TRUE(result.session) << result.session.error().Text();
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(waited.load(), 1);
  EXPECT_FALSE(result.session->Path.empty());
  result.session->Conn->Close();

  EXPECT_EQ(book_->Password(host_id_), password);
  EXPECT_EQ(flow_->LookUp(base::Context::New(), host_id_).saved_password, password);
  const std::string grouped = proto::FormatID(host_id_);
  EXPECT_EQ(flow_->BookLabel(host_id_), grouped + " (" + grouped + ")");
  book_->Rename(host_id_, "Recepção", "");
  EXPECT_EQ(flow_->BookLabel(host_id_), "Recepção (" + grouped + ")");
  EXPECT_EQ(flow_->BookLabel(nobody), proto::FormatID(nobody));
  EXPECT_EQ(OfflineText(flow_->BookLabel(host_id_)),
            "Recepção (" + grouped +
                ") está offline.\n\nO Quillmoor precisa estar aberto naquele computador (ou instalado).");

  // Without the server the query cannot be asked: that counts as online (the
  // password is asked or the saved one used).
  server_.reset();
  ASSERT_TRUE(tech_->WaitOnline(false));
  Partner unknown = flow_->LookUp(base::Context::New(), nobody);
  EXPECT_FALSE(unknown.offline);
  EXPECT_TRUE(unknown.reported_name.empty());
}

TEST_F(ConnectFlowTest, ARejectedSavedPasswordIsForgottenAndAskedFor) {
  struct Case {
    bool saved;
    bool ask_password;
    std::string left_in_book;
  };
  book_->Touch(host_id_, "");
  for (const Case& c : {Case{false, false, "errada77"}, Case{true, true, ""}}) {
    SCOPED_TRACE(c.saved ? "saved" : "typed");
    book_->SavePassword(host_id_, "errada77");
    DialResult r = DialHost("errada77", c.saved);
    ASSERT_FALSE(r.session);
    EXPECT_TRUE(r.session.error().Is(secure::ErrWrongPassword)) << r.session.error().Text();
    EXPECT_EQ(r.ask_password, c.ask_password);
    EXPECT_EQ(book_->Password(host_id_), c.left_in_book);
    EXPECT_EQ(FailureText(host_id_, r.session.error()),
              "Não foi possível conectar a " + proto::FormatID(host_id_) + ":\nSenha incorreta.");
  }
}

TEST_F(ConnectFlowTest, ARefusalReachesTheCallerAndLeavesTheBookAlone) {
  allow_ = false;
  DialResult r = DialHost(host_->app->Password(), false, /*remember=*/true);
  ASSERT_FALSE(r.session);
  EXPECT_TRUE(r.session.error().Is(ErrRefused)) << r.session.error().Text();
  EXPECT_FALSE(r.ask_password);
  EXPECT_FALSE(book_->Get(host_id_));
  EXPECT_EQ(FailureText(host_id_, r.session.error()),
            "Não foi possível conectar a " + proto::FormatID(host_id_) + ":\nO cliente recusou o acesso");
}

TEST(UpperFirstTest, CapitalisesTheFirstLetterOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"senha incorreta.", "Senha incorreta."},
      {"é agora", "É agora"},
      {"ônibus", "Ônibus"},
      {"Já maiúscula", "Já maiúscula"},
      {"123 abc", "123 abc"},
      {"", ""},
      {"\xff" "abc", "\xff" "abc"},  // not UTF-8: unchanged
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(UpperFirst(in), want) << in;
}

}  // namespace
}  // namespace quillmoor::app
