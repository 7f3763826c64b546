// The rendezvous client against the real server on 127.0.0.1 (through the server
// broker under Wine), and against a scripted one for replies the real one never gives.
#include "client/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

#include "proto/frame.h"
#include "secure/errors.h"
#include "secure/handshake.h"
#include "client/client_test_util.h"
#include "client/fake_server_test_util.h"
#include "client/testing/real_server.h"

namespace quillmoor::client {
namespace {

using namespace std::chrono_literals;

// Each test starts a real server; Online builds a running client and expects it to reach online.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override { StartServer({}); }
  void StartServer(const testing::RealServerOptions& o) {
    auto s = testing::RealServer::Start(o);
    ASSERT_TRUE(s) << s.error().Text();
    server_ = std::move(*s);
  }
  std::unique_ptr<RunningClient> Online(std::string name) {
    auto c = std::make_unique<RunningClient>(server_->Addr(), server_->PublicKey(), std::move(name));
    EXPECT_TRUE(c->rec.WaitStatus(Status::kOnline));
    return c;
  }

  // Reset in UnreachableServerIsReported to shut the server down.
  std::unique_ptr<testing::RealServer> server_;
};

TEST_F(ClientTest, RegistersAndReportsStatus) {
  auto c = Online("PC-1");
  const std::string id = c->client.ID();
  EXPECT_EQ(id.size(), 9u);
  std::lock_guard lock(c->rec.mu);
  // The first two statuses are connecting with no text and online with the ID as its text, as Run
  // and Register set them.
  ASSERT_GE(c->rec.statuses.size(), 2u);
  EXPECT_EQ(c->rec.statuses[0], std::make_pair(Status::kConnecting, std::string()));
  EXPECT_EQ(c->rec.statuses[1], std::make_pair(Status::kOnline, id));
}

TEST_F(ClientTest, QueryAndRequestSession) {
  auto viewer = Online("Técnico");
  auto host = Online("Balcão");
  const std::string host_id = host->client.ID();

  // The second ID matches no client, so only the host is online, and the expected name is the
  // host's.
  auto q = viewer->client.Query(viewer->ctx, {host_id, "111 222 333"});
  ASSERT_TRUE(q) << q.error().Text();
  EXPECT_EQ(q->online, std::set<std::string>{host_id});
  EXPECT_EQ(q->name, "Balcão");

  // Builds the ID as three dashed groups; the client normalizes it before sending, so the request
  // still finds the host.
  const std::string dashed = host_id.substr(0, 3) + "-" + host_id.substr(3, 3) + "-" + host_id.substr(6);
  auto offer = viewer->client.RequestSession(viewer->ctx, dashed);
  ASSERT_TRUE(offer) << offer.error().Text();
  EXPECT_EQ(offer->token.size(), 32u);
  EXPECT_EQ(offer->name, "Balcão");
  // The host gets the offer on a spawned thread, so the test waits for it before comparing the
  // token, sender ID and name.
  ASSERT_TRUE(host->rec.WaitFor([&] { return !host->rec.incoming.empty(); }));
  std::lock_guard lock(host->rec.mu);
  EXPECT_EQ(host->rec.incoming[0].Token, offer->token);
  EXPECT_EQ(host->rec.incoming[0].From, viewer->client.ID());
  EXPECT_EQ(host->rec.incoming[0].Name, "Técnico");
}

TEST_F(ClientTest, RequestSessionErrorsComeFromTheServer) {
  auto viewer = Online("V");
  // Both failures are error replies routed to the request by target, and their texts pass through
  // unchanged.
  auto unknown = viewer->client.RequestSession(viewer->ctx, "000000001");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(), "ID desconhecido");
  auto self = viewer->client.RequestSession(viewer->ctx, viewer->client.ID());
  ASSERT_FALSE(self);
  EXPECT_EQ(self.error().Text(), "não é possível conectar ao próprio computador");
}

TEST_F(ClientTest, ReconnectsAfterServerRestartWithSameId) {
  auto c = Online("PC");
  const std::string id = c->client.ID();
  ASSERT_TRUE(server_->Stop());
  ASSERT_TRUE(c->rec.WaitStatus(Status::kOffline));
  // seen counts the statuses recorded before the restart; it is passed so the wait is for an
  // online status that comes after them.
  size_t seen;
  {
    std::lock_guard lock(c->rec.mu);
    seen = c->rec.statuses.size();
  }
  auto restarted = server_->Restart();  // same port, identity and data
  ASSERT_TRUE(restarted) << restarted.error().Text();
  ASSERT_TRUE(c->rec.WaitStatus(Status::kOnline, seen));
  // The same device key registers again and gets the same ID back.
  EXPECT_EQ(c->client.ID(), id);
}

TEST_F(ClientTest, WrongServerKeyIsReported) {
  // A freshly generated server key does not match the server, so the handshake fails with the
  // server identity error, whose text RunOnce keeps.
  RunningClient c(server_->Addr(), crypto::Ed25519PublicOf(*crypto::Ed25519Generate()), "PC");
  ASSERT_TRUE(c.rec.WaitStatus(Status::kOffline));
  EXPECT_EQ(c.rec.LastText(), "identidade do servidor inválida");
}

TEST_F(ClientTest, UnreachableServerIsReported) {
  const std::string addr = server_->Addr();
  server_.reset();  // shut down and gone
  // The dial fails before any handshake, so the random key never matters and the dial text is
  // shown.
  RunningClient c(addr, crypto::Ed25519PublicOf(*crypto::Ed25519Generate()), "PC");
  ASSERT_TRUE(c.rec.WaitStatus(Status::kOffline));
  EXPECT_EQ(c.rec.LastText(), "servidor inacessível");
}

TEST_F(ClientTest, CancelWhileConnectedEndsWithoutOfflineStatus) {
  auto c = Online("PC");
  // Once ctx is cancelled, Run returns right after RunOnce without setting offline.
  c->ctx->Cancel();
  c->thread.join();
  std::lock_guard lock(c->rec.mu);
  EXPECT_EQ(c->rec.statuses.back().first, Status::kOnline);
}

class ClientUpdateTest : public ClientTest {
 protected:
  void SetUp() override {
    // 300000 bytes of a repeating pattern, spanning several 64 KiB download chunks.
    content_.assign(300'000, '\0');
    for (size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<char>(i * 13);
    StartServer({.update = content_});
    // A failed ASSERT only returns from StartServer, so SetUp checks for a fatal failure itself.
    if (HasFatalFailure()) return;
    update_ = server_->Update();
    ASSERT_EQ(update_.size, static_cast<int64_t>(content_.size()));
  }
  base::Status Download(Client& c, const std::string& hash, std::string& out) {
    // Each call uses a fresh context and appends every chunk to out.
    return c.DownloadUpdate(base::Context::New(), hash, update_.size, [&](base::ByteSpan b) {
      out.append(base::AsChars(b));
      return base::Status{};
    });
  }

  std::string content_;
  testing::OfferedUpdate update_;
};

TEST_F(ClientUpdateTest, OfferedAndDownloadedWithHashCheck) {
  std::string offered_hash;
  int64_t offered_size = 0;
  std::mutex mu;
  std::condition_variable cv;
  Client c;
  c.ServerAddr = server_->Addr();
  c.ServerKey = server_->PublicKey();
  c.DeviceKey = *crypto::Ed25519Generate();
  c.SelfHash = "an older build";
  c.OnUpdate = [&](const std::string& hash, int64_t size) {
    std::lock_guard lock(mu);
    offered_hash = hash;
    offered_size = size;
    cv.notify_all();
  };
  auto ctx = base::Context::New();
  // Run registers the client. The welcome's update offer reaches OnUpdate on a spawned thread, and
  // the test waits up to 10 s for it.
  std::jthread run([&] { c.Run(ctx); });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return !offered_hash.empty(); }));
  }
  EXPECT_EQ(offered_hash, update_.hash);
  EXPECT_EQ(offered_size, update_.size);

  std::string got;
  ASSERT_TRUE(Download(c, update_.hash, got));
  EXPECT_EQ(got, content_);

  // An uppercased hash is not accepted as the same update; the download fails with "atualização
  // indisponível".
  std::string upper = update_.hash;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
  got.clear();
  auto refused = Download(c, upper, got);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "atualização indisponível");
  ctx->Cancel();
}

TEST_F(ClientUpdateTest, CorruptedDownloadIsDetected) {
  std::string changed = content_;
  changed[1234] ^= 1;  // the file changes after the server hashed it
  ASSERT_TRUE(server_->RewriteUpdate(changed));
  // No Run is needed: DownloadUpdate dials its own update connection and does not need
  // registration.
  Client c;
  c.ServerAddr = server_->Addr();
  c.ServerKey = server_->PublicKey();
  std::string got;
  auto st = Download(c, update_.hash, got);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "atualização corrompida");
  // Every byte was passed to write before the hash check failed.
  EXPECT_EQ(got.size(), content_.size());
}

}  // namespace
}  // namespace quillmoor::client

namespace quillmoor::client {
namespace {

proto::Msg Welcome(std::string id) {
  proto::Msg m;
  m.T = "welcome";
  m.ID = std::move(id);
  return m;
}

TEST(ClientScripted, UnusableFirstRepliesAreReported) {
  const struct {
    proto::Msg reply;
    const char* status;
  } cases[] = {
      {Welcome(""), "resposta inesperada do servidor"},
      {[] { proto::Msg m; m.T = "ping"; return m; }(), "resposta inesperada do servidor"},
      {[] { proto::Msg m; m.T = "error"; m.Error = "versão antiga"; return m; }(), "versão antiga"},
  };
  for (const auto& c : cases) {
    // Each fake server answers the hello with one scripted message. A welcome without an ID and a
    // ping are both unexpected, while an error's text becomes the status.
    FakeServer fake([&](secure::Conn& conn, int) { (void)proto::WriteMsg(conn, c.reply); });
    RunningClient client(fake.Addr(), fake.Key(), "PC");
    ASSERT_TRUE(client.rec.WaitStatus(Status::kOffline));
    EXPECT_EQ(client.rec.LastText(), c.status);
  }
}

TEST(ClientScripted, SilenceAfterWelcomeCausesReconnect) {
  FakeServer fake([](secure::Conn& conn, int) {
    (void)proto::WriteMsg(conn, Welcome("123456789"));
    conn.SetReadDeadline(base::After(3s));
    proto::Msg m;
    while (proto::ReadMsg(conn, m)) {
    }  // swallow pings, never answer
  });
  // A 300 ms read limit with pings every 100 ms: the fake reads the pings but never answers, so
  // the client's read times out even though it keeps writing.
  RunningClient client(fake.Addr(), fake.Key(), "PC", [](ClientOptions& o) {
    o.read_timeout = 300ms;
    o.ping_every = 100ms;
  });
  ASSERT_TRUE(client.rec.WaitStatus(Status::kOffline));
  EXPECT_EQ(client.rec.LastText(), "conexão com o servidor perdida");
  // A second connection shows that Run reconnected after the lost one.
  ASSERT_TRUE(client.rec.WaitFor([&] { return fake.connections() >= 2; }));
}

TEST(ClientScripted, SessionReplyWithDashedTargetReachesRequest) {
  FakeServer fake([](secure::Conn& conn, int) {
    (void)proto::WriteMsg(conn, Welcome("111111111"));
    proto::Msg connect;
    conn.SetReadDeadline(base::After(10s));
    if (!proto::ReadMsg(conn, connect)) return;
    proto::Msg session;
    session.T = "session";
    // Dispatch normalizes Target, so this dashed and spaced form still matches the request for
    // 987654321.
    session.Target = "987-654 321";
    session.Token = std::string(32, 'f');
    session.Name = "Caixa";
    (void)proto::WriteMsg(conn, session);
    proto::Msg rest;
    while (proto::ReadMsg(conn, rest)) {
    }
  });
  RunningClient client(fake.Addr(), fake.Key(), "PC");
  ASSERT_TRUE(client.rec.WaitStatus(Status::kOnline));
  auto offer = client.client.RequestSession(client.ctx, "987654321");
  ASSERT_TRUE(offer) << offer.error().Text();
  EXPECT_EQ(offer->name, "Caixa");
}

// Reads the client's messages until the connection ends or `limit` passes,
// answering none.
void SwallowAll(secure::Conn& conn, base::Duration limit) {
  conn.SetReadDeadline(base::After(limit));
  proto::Msg m;
  while (proto::ReadMsg(conn, m)) {
  }
}

TEST(ClientScripted, UnansweredRequestsEndWithTheirTexts) {
  FakeServer fake([](secure::Conn& conn, int) {
    (void)proto::WriteMsg(conn, Welcome("111111111"));
    SwallowAll(conn, 10s);
  });
  // Shortened reply limits let both calls time out quickly against a fake that never answers.
  RunningClient client(fake.Addr(), fake.Key(), "PC", [](ClientOptions& o) {
    o.query_reply = 200ms;
    o.connect_reply = 300ms;
  });
  ASSERT_TRUE(client.rec.WaitStatus(Status::kOnline));
  auto start = base::Now();
  auto q = client.client.Query(client.ctx, {"222222222"});
  ASSERT_FALSE(q);
  EXPECT_TRUE(q.error().Is(ErrStatusUnknown));
  EXPECT_EQ(q.error().Text(), "status desconhecido");
  EXPECT_LT(base::Now() - start, 3s);  // the option, not the 4 s default
  start = base::Now();
  auto r = client.client.RequestSession(client.ctx, "222222222");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "o servidor não respondeu");
  EXPECT_LT(base::Now() - start, 10s);  // not the 15 s default
}

// "status" replies carry nothing that ties them to their query: the client keeps
// queries one at a time, and a reply that comes with no query running is dropped
// rather than kept for the next query.
TEST(ClientScripted, QueriesRunOneAtATimeAndAStrayStatusIsDropped) {
  // overlapped records whether a second query arrived before the first was answered; answered
  // counts the replies written.
  std::atomic<bool> overlapped{false};
  std::atomic<int> answered{0};
  FakeServer fake([&](secure::Conn& conn, int) {
    (void)proto::WriteMsg(conn, Welcome("111111111"));
    proto::Msg stray;
    stray.T = "status";
    stray.Online = {"555555555"};
    stray.Name = "Intruso";
    (void)proto::WriteMsg(conn, stray);
    proto::Msg marker;  // handled after the stray one: tells the test it was read
    marker.T = "incoming";
    marker.Token = std::string(32, 'a');
    marker.From = "333333333";
    (void)proto::WriteMsg(conn, marker);
    const auto answer = [&](const proto::Msg& query) {
      proto::Msg status;
      status.T = "status";
      status.Online = query.IDs;  // each reply names what its query asked for
      status.Name = "Resposta";
      ++answered;  // counted before the client can see the answer and return
      (void)proto::WriteMsg(conn, status);
    };
    conn.SetReadDeadline(base::After(10s));
    proto::Msg first, second;
    if (!proto::ReadMsg(conn, first)) return;
    conn.SetReadDeadline(base::After(400ms));  // a second query must wait for the answer
    // Reading a second query within 400 ms would mean the client sent it while the first was still
    // waiting.
    overlapped = static_cast<bool>(proto::ReadMsg(conn, second));
    conn.SetReadDeadline(base::After(10s));
    answer(first);
    // Without an overlap, the second query is read now, after the first answer has been written.
    if (!overlapped && !proto::ReadMsg(conn, second)) return;
    answer(second);
    SwallowAll(conn, 5s);
  });
  RunningClient client(fake.Addr(), fake.Key(), "PC");
  // The marker arriving as an incoming offer means the stray status, read before it, has already
  // been dispatched with no query running.
  ASSERT_TRUE(client.rec.WaitFor([&] { return !client.rec.incoming.empty(); }));

  // The first query runs on another thread so the second can be issued while the first waits.
  auto first = std::async(std::launch::async,
                          [&] { return client.client.Query(client.ctx, {"111-222-333"}); });
  // The pause gives the first query time to take query_mu_ before the second is called.
  std::this_thread::sleep_for(50ms);
  auto second = client.client.Query(client.ctx, {"444 555 666"});
  auto one = first.get();
  ASSERT_TRUE(one) << one.error().Text();
  ASSERT_TRUE(second) << second.error().Text();
  // Each result holds the normalized IDs it asked for, so neither query got the other's reply or
  // the stray one.
  EXPECT_EQ(one->online, std::set<std::string>{"111222333"});
  EXPECT_EQ(second->online, std::set<std::string>{"444555666"});
  EXPECT_NE(one->name, "Intruso");
  // Exactly two status answers were written, one for each query.
  EXPECT_EQ(answered, 2);
  EXPECT_FALSE(overlapped) << "the second query was sent before the first was answered";
}

}  // namespace
}  // namespace quillmoor::client
