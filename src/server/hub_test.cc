#include "server/hub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "crypto/ed25519.h"

namespace quillmoor::server {
namespace {

using namespace std::chrono_literals;
using proto::Msg;

class FakePeer : public Peer {
 public:
  void Send(const Msg& m) override { sent.push_back(m); }
  void Close() override { closed = true; }
  const Msg& Last() const { return sent.back(); }
  std::vector<Msg> sent;
  bool closed = false;
};

struct Device {
  crypto::Ed25519PrivateKey key;
  std::shared_ptr<FakePeer> peer = std::make_shared<FakePeer>();
  std::string id;
};

class HubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qm-hub-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    store_ = std::move(*OpenSqliteStore(dir_.string()));
    options_.update_hash = "abc";
    options_.update_size = 10;
    hub_ = std::make_unique<Hub>(*store_, options_, [this] {
      Token t{};
      t[0] = static_cast<uint8_t>(++tokens_);
      return t;
    });
  }
  void TearDown() override {
    hub_.reset();
    store_.reset();
    std::filesystem::remove_all(dir_);
  }

  Msg Hello(const crypto::Ed25519PrivateKey& key, base::ByteSpan binding, std::string name = "PC") {
    std::string text = "quillmoor-register|";
    text.append(base::AsChars(binding));
    Msg m;
    m.T = "hello";
    m.Version = 2;
    m.Pub = base::Base64Encode(crypto::Ed25519PublicOf(key));
    m.Sig = base::Base64Encode(*crypto::Ed25519Sign(key, base::AsBytes(text)));
    m.Name = std::move(name);
    return m;
  }

  Device Online(std::string name) {
    Device d{*crypto::Ed25519Generate()};
    auto id = hub_->Register(d.peer, Hello(d.key, binding_, name), binding_, now_, 1);
    EXPECT_TRUE(id) << (id ? "" : id.error().Text());
    d.id = id.value_or("");
    return d;
  }

  Msg Connect(const std::string& target) {
    Msg m;
    m.T = "connect";
    m.Target = target;
    return m;
  }

  std::filesystem::path dir_;
  std::unique_ptr<Store> store_;
  HubOptions options_;
  std::unique_ptr<Hub> hub_;
  int tokens_ = 0;
  Hub::Time now_ = Hub::Time{} + 1000s;
  base::Bytes binding_ = base::Bytes(32, 7);
};

TEST_F(HubTest, RegistrationWelcomesAndReplacesOlderConnection) {
  Device a = Online("PC-A");
  ASSERT_EQ(a.id.size(), 9u);
  ASSERT_EQ(a.peer->sent.size(), 1u);
  EXPECT_EQ(a.peer->Last().T, "welcome");
  EXPECT_EQ(a.peer->Last().ID, a.id);
  EXPECT_EQ(a.peer->Last().Hash, "");  // no program hash sent: no update offer

  auto second = std::make_shared<FakePeer>();
  Msg hello = Hello(a.key, binding_);
  hello.Hash = "old";
  auto again = hub_->Register(second, hello, binding_, now_, 2);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, a.id);
  EXPECT_TRUE(a.peer->closed);
  EXPECT_EQ(second->Last().Hash, "abc");
  EXPECT_EQ(second->Last().Size, 10);
  hub_->Unregister(a.id, a.peer.get());  // the old connection's end changes nothing
  EXPECT_EQ(hub_->online(), 1u);
  hub_->Unregister(a.id, second.get());
  EXPECT_EQ(hub_->online(), 0u);
}

TEST_F(HubTest, RefusesBadHellos) {
  const auto key = *crypto::Ed25519Generate();
  const base::Bytes other_binding(32, 8);
  struct Case {
    const char* name;
    Msg hello;
    const char* text;
  };
  Msg wrong_kind = Hello(key, binding_);
  wrong_kind.T = "ping";
  Msg old_version = Hello(key, binding_);
  old_version.Version = 1;
  Msg bad_key = Hello(key, binding_);
  bad_key.Pub = "AAAA";
  Msg no_sig = Hello(key, binding_);
  no_sig.Sig.clear();
  const Case cases[] = {
      {"kind", wrong_kind, refusal::kNotHello},
      {"version", old_version, refusal::kVersion},
      {"key", bad_key, refusal::kBadKey},
      {"missing signature", no_sig, refusal::kBadSignature},
      {"other channel", Hello(key, other_binding), refusal::kBadSignature},
  };
  for (const Case& c : cases) {
    auto peer = std::make_shared<FakePeer>();
    auto r = hub_->Register(peer, c.hello, binding_, now_, 1);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text(), c.text) << c.name;
    EXPECT_TRUE(peer->sent.empty()) << c.name;
  }
  EXPECT_EQ(hub_->online(), 0u);
}

TEST_F(HubTest, ConnectIssuesOneTokenToBothSides) {
  Device viewer = Online("Tecnico");
  Device host = Online("Recepcao");
  const std::string dashed = host.id.substr(0, 3) + "-" + host.id.substr(3, 3) + " " + host.id.substr(6);
  hub_->OnMessage(viewer.id, Connect(dashed), now_, 5);

  const Msg& session = viewer.peer->Last();
  const Msg& incoming = host.peer->Last();
  EXPECT_EQ(session.T, "session");
  EXPECT_EQ(session.Target, dashed);
  EXPECT_EQ(session.Name, "Recepcao");
  EXPECT_EQ(session.Token.size(), 32u);
  EXPECT_EQ(incoming.T, "incoming");
  EXPECT_EQ(incoming.Token, session.Token);
  EXPECT_EQ(incoming.From, viewer.id);
  EXPECT_EQ(incoming.Name, "Tecnico");

  base::Bytes token;
  ASSERT_TRUE(base::HexDecode(session.Token, token));
  Token t;
  std::copy(token.begin(), token.end(), t.begin());
  EXPECT_TRUE(hub_->AdmitRelay(t, 'H', now_));
  EXPECT_TRUE(hub_->AdmitRelay(t, 'T', now_));
  EXPECT_FALSE(hub_->AdmitRelay(t, 'T', now_));
  EXPECT_FALSE(hub_->AdmitRelay(t, 'X', now_));
}

TEST_F(HubTest, ConnectRefusals) {
  Device viewer = Online("V");
  Device gone = Online("G");
  hub_->Unregister(gone.id, gone.peer.get());
  const struct {
    std::string target;
    const char* text;
  } cases[] = {
      {"12345", refusal::kInvalidId},
      {viewer.id, refusal::kSelf},
      {gone.id, refusal::kOffline},
      {"999999999" == gone.id ? "888888888" : "999999999", refusal::kUnknownId},
  };
  for (const auto& c : cases) {
    hub_->OnMessage(viewer.id, Connect(c.target), now_, 1);
    EXPECT_EQ(viewer.peer->Last().T, "error") << c.target;
    EXPECT_EQ(viewer.peer->Last().Error, c.text) << c.target;
    EXPECT_EQ(viewer.peer->Last().Target, c.target);
  }
}

TEST_F(HubTest, ConnectIsRateLimitedPerDevice) {
  Device viewer = Online("V");
  int limited = 0;
  for (int i = 0; i < 30; ++i) {
    hub_->OnMessage(viewer.id, Connect("123456789"), now_, 1);
    limited += viewer.peer->Last().Error == refusal::kRateLimited;
  }
  EXPECT_EQ(limited, 30 - static_cast<int>(options_.connect_burst));
}

TEST_F(HubTest, QueryAnswersOnlineSubsetAndFirstName) {
  Device asker = Online("A");
  Device b = Online("Bia");
  Msg q;
  q.T = "query";
  q.IDs = {b.id, "111222333"};
  hub_->OnMessage(asker.id, q, now_, 1);
  EXPECT_EQ(asker.peer->Last().T, "status");
  EXPECT_EQ(asker.peer->Last().Online, std::vector<std::string>{b.id});
  EXPECT_EQ(asker.peer->Last().Name, "Bia");

  q.IDs.assign(options_.max_query_ids + 1, b.id);
  hub_->OnMessage(asker.id, q, now_, 1);
  EXPECT_EQ(asker.peer->Last().Error, refusal::kQueryTooLarge);
}

TEST_F(HubTest, RendezvousDatagramsProducePeerMessages) {
  Device viewer = Online("V");
  Device host = Online("H");
  hub_->OnMessage(viewer.id, Connect(host.id), now_, 1);
  const std::string token_text = viewer.peer->Last().Token;
  base::Bytes token;
  ASSERT_TRUE(base::HexDecode(token_text, token));
  auto datagram = [&](char role, std::string_view json) {
    const uint8_t head[] = {'M', 'D', 'P', '1', 1};
    base::Bytes d(sizeof head + token.size() + 1 + json.size());
    auto at = std::copy(std::begin(head), std::end(head), d.begin());
    at = std::copy(token.begin(), token.end(), at);
    *at++ = static_cast<uint8_t>(role);
    std::copy(json.begin(), json.end(), at);
    return d;
  };
  const size_t before = host.peer->sent.size();
  hub_->OnRendezvous(datagram('T', R"(["10.0.0.5:4000"])"), "198.51.100.1:4000", now_);
  EXPECT_EQ(host.peer->sent.size(), before);
  hub_->OnRendezvous(datagram('H', "null"), "203.0.113.9:5000", now_);
  EXPECT_EQ(viewer.peer->Last().T, "peer");
  EXPECT_EQ(viewer.peer->Last().Token, token_text);
  EXPECT_EQ(viewer.peer->Last().Public, "203.0.113.9:5000");
  EXPECT_TRUE(viewer.peer->Last().Locals.empty());
  EXPECT_EQ(host.peer->Last().Public, "198.51.100.1:4000");
  EXPECT_EQ(host.peer->Last().Locals, std::vector<std::string>{"10.0.0.5:4000"});
}

}  // namespace
}  // namespace quillmoor::server
