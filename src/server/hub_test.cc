/*
 * Tests the Hub against a real SQLite store in a fresh temporary directory, with fake peers that
 * record every message the hub sends them. Each test brings devices online through Online, which
 * signs a hello for a newly generated key over the fixture's binding. It then drives Register,
 * OnMessage, OnRendezvous, AdmitRelay and Unregister and checks the recorded messages, refusal
 * texts and store contents. The hub takes its options by value, so a test that changes options_
 * must call Reset afterwards. Most steps run at the same instant now_, so a limit whose sustained
 * rate is set to zero gives only its burst.
 */
#include "server/hub.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "crypto/ed25519.h"
#include "server/testing/hello.h"

namespace quillmoor::server {
namespace {

using namespace std::chrono_literals;
using proto::Msg;

// Keeps every message in order instead of sending it; Close only sets a flag, so a test can see
// that a newer registration of the same key closed the older connection.
class FakePeer : public Peer {
 public:
  void Send(const Msg& m) override { sent.push_back(m); }
  void Close() override { closed = true; }
  // Undefined when nothing was sent yet; call it only after a step that must have produced a
  // message.
  const Msg& Last() const { return sent.back(); }
  std::vector<Msg> sent;
  bool closed = false;
};

// The test's view of one device: its signing key, a peer of its own (a new FakePeer for each
// Device) and the ID the hub assigned, filled in by Online.
struct Device {
  crypto::Ed25519PrivateKey key;
  std::shared_ptr<FakePeer> peer = std::make_shared<FakePeer>();
  std::string id;
};

class HubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is named after the running test so tests never share a database, and
    // remove_all first clears anything an earlier run left behind.
    dir_ = std::filesystem::temp_directory_path() /
           ("qm-hub-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    store_ = std::move(*OpenSqliteStore(dir_.string()));
    options_.update_hash = "abc";
    options_.update_size = 10;
    // Each token carries the counter in its first byte, so tokens are distinct and predictable;
    // tokens_ lives in the fixture, so a hub rebuilt by Reset keeps counting instead of reissuing
    // earlier tokens.
    hub_ = std::make_unique<Hub>(*store_, options_, [this] {
      Token t{};
      t[0] = static_cast<uint8_t>(++tokens_);
      return t;
    });
  }
  void TearDown() override {
    // The hub holds a reference to the store, so it must go first; the store is closed before its
    // directory is deleted.
    hub_.reset();
    store_.reset();
    std::filesystem::remove_all(dir_);
  }

  Msg Hello(const crypto::Ed25519PrivateKey& key, base::ByteSpan binding, std::string name = "PC") {
    return testing::SignedHello(key, binding, std::move(name));
  }

  // Rebuilds the hub with changed options (the store stays).
  void Reset() {
    hub_ = std::make_unique<Hub>(*store_, options_, [this] {
      Token t{};
      t[0] = static_cast<uint8_t>(++tokens_);
      return t;
    });
  }

  Device Online(std::string name, const std::string& ip = "192.0.2.1") {
    // A new key on each call means a new device, and so a new ID and a charge against the
    // address's new-key budget.
    Device d{*crypto::Ed25519Generate()};
    auto id = hub_->Register(d.peer, Hello(d.key, binding_, name), binding_, ip, now_, 1);
    EXPECT_TRUE(id) << (id ? "" : id.error().Text());
    // On a refused registration the failure is recorded and the ID stays empty, so later steps of
    // the test still run but act for an empty ID.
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
  // The second registration sends Hash "old", which differs from update_hash "abc", so its welcome
  // carries the offer of size 10.
  EXPECT_EQ(a.peer->Last().Hash, "");  // no program hash sent: no update offer

  auto second = std::make_shared<FakePeer>();
  Msg hello = Hello(a.key, binding_);
  hello.Hash = "old";
  auto again = hub_->Register(second, hello, binding_, "192.0.2.1", now_, 2);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, a.id);
  EXPECT_TRUE(a.peer->closed);
  EXPECT_EQ(second->Last().Hash, "abc");
  EXPECT_EQ(second->Last().Size, 10);
  // Unregister compares the peer, so the end of the replaced connection leaves the newer
  // registration online.
  hub_->Unregister(a.id, a.peer.get());  // the old connection's end changes nothing
  EXPECT_EQ(hub_->online(), 1u);
  hub_->Unregister(a.id, second.get());
  EXPECT_EQ(hub_->online(), 0u);
}

// Each case breaks one part of an otherwise valid hello; the "other channel" case signs a binding
// other than the one Register receives, which shows the signature covers the channel binding. A
// refusal sends nothing, because the caller sends the error text.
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
    auto r = hub_->Register(peer, c.hello, binding_, "192.0.2.1", now_, 1);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text(), c.text) << c.name;
    EXPECT_TRUE(peer->sent.empty()) << c.name;
  }
  EXPECT_EQ(hub_->online(), 0u);
}

TEST_F(HubTest, ConnectIssuesOneTokenToBothSides) {
  Device viewer = Online("Tecnico");
  Device host = Online("Recepcao");
  // Writes the ID in the form "123-456 789"; the hub accepts it and echoes Target exactly as it
  // was sent.
  const std::string dashed = host.id.substr(0, 3) + "-" + host.id.substr(3, 3) + " " + host.id.substr(6);
  hub_->OnMessage(viewer.id, Connect(dashed), now_, 5);

  const Msg& session = viewer.peer->Last();
  const Msg& incoming = host.peer->Last();
  EXPECT_EQ(session.T, "session");
  EXPECT_EQ(session.Target, dashed);
  EXPECT_EQ(session.Name, "Recepcao");
  // 32 hex characters decode to the 16 bytes of a Token, which the copy below fills completely.
  EXPECT_EQ(session.Token.size(), 32u);
  EXPECT_EQ(incoming.T, "incoming");
  EXPECT_EQ(incoming.Token, session.Token);
  EXPECT_EQ(incoming.From, viewer.id);
  EXPECT_EQ(incoming.Name, "Tecnico");

  base::Bytes token;
  ASSERT_TRUE(base::HexDecode(session.Token, token));
  Token t;
  std::copy(token.begin(), token.end(), t.begin());
  // Each role is admitted once per token: 'H' and then 'T' succeed, a second 'T' is refused, and
  // an unknown role byte is refused as well.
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
    // Errors echo the request's Target, so a client can tell which request was refused.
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
  // All 30 requests come at the same instant, so only the first connect_burst (10) get past the
  // per-device limiter; the other 20 are refused as rate limited.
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

  // An offline device is neither listed nor named, known or not.
  Device gone = Online("Segredo");
  hub_->Unregister(gone.id, gone.peer.get());
  q.IDs = {gone.id, b.id};
  hub_->OnMessage(asker.id, q, now_, 1);
  EXPECT_EQ(asker.peer->Last().Online, std::vector<std::string>{b.id});
  // The name comes only from the first ID asked; gone comes first and is offline, so no name is
  // sent, although b is still listed.
  EXPECT_EQ(asker.peer->Last().Name, "");

  // One ID over the limit (65 with the default 64) is refused as a whole.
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

size_t Count(const std::vector<Msg>& sent, std::string_view kind, std::string_view error = "") {
  return static_cast<size_t>(std::count_if(sent.begin(), sent.end(), [&](const Msg& m) {
    return m.T == kind && m.Error == error;
  }));
}

// A flood of "connect" at one device is paid by the requesters: the target gets
// at most its own budget of "incoming" and stays connected.
TEST_F(HubTest, RequestsForOneTargetAreLimitedAcrossRequesters) {
  // Two connects per requester and none refilled; five requesters make 10 requests against a
  // target budget of 5, which gives 5 sessions and 5 kTargetBusy refusals.
  options_.connect_burst = 2;
  options_.connect_per_minute = 0;
  options_.incoming_per_target = {5, 0};
  Reset();
  Device target = Online("Alvo");
  Device other = Online("Outro");
  std::vector<Device> requesters;
  // Each requester comes from its own address, so the per-address limit plays no part in this
  // test.
  for (int i = 0; i < 5; ++i) requesters.push_back(Online("x", "203.0.113." + std::to_string(i)));
  for (Device& r : requesters) {
    for (int k = 0; k < 2; ++k) hub_->OnMessage(r.id, Connect(target.id), now_, 1);
  }
  EXPECT_EQ(Count(target.peer->sent, "incoming"), 5u);
  EXPECT_FALSE(target.peer->closed);
  size_t sessions = 0, busy = 0;
  for (Device& r : requesters) {
    sessions += Count(r.peer->sent, "session");
    busy += Count(r.peer->sent, "error", refusal::kTargetBusy);
  }
  EXPECT_EQ(sessions, 5u);
  EXPECT_EQ(busy, 5u);
  // A different target has its own bucket, so the spent budget of target does not affect it.
  Device late = Online("Tecnico", "198.51.100.1");  // other targets are not affected
  hub_->OnMessage(late.id, Connect(other.id), now_, 1);
  EXPECT_EQ(late.peer->Last().T, "session");
}

// New keys give no fresh budget: registration of unknown keys and "connect" are
// also limited per source address.
TEST_F(HubTest, NewKeysAndConnectsAreLimitedPerAddress) {
  // Five new keys per address, none refilled: the five devices below use them up, so a sixth new
  // key from the same address is refused.
  options_.new_keys_per_address = {5, 0};
  options_.connect_burst = 1;  // each device once: only the address limit is left to meet
  options_.connect_per_minute = 0;
  options_.connect_per_address = {4, 0};
  Reset();
  Device target = Online("Alvo", "198.51.100.9");
  std::vector<Device> same;
  for (int i = 0; i < 5; ++i) same.push_back(Online("x", "203.0.113.7"));
  const auto sixth_key = *crypto::Ed25519Generate();
  auto peer = std::make_shared<FakePeer>();
  auto refused = hub_->Register(peer, Hello(sixth_key, binding_), binding_, "203.0.113.7", now_, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), refusal::kNewKeysLimited);
  // The same key is accepted from another address, because the new-key budget is kept per source
  // address.
  EXPECT_TRUE(hub_->Register(peer, Hello(sixth_key, binding_), binding_, "203.0.113.8", now_, 1));
  EXPECT_TRUE(hub_->Register(same[0].peer, Hello(same[0].key, binding_), binding_, "203.0.113.7",
                             now_, 1));  // a known key registers again

  // Each of the five devices sends one connect, within its own burst of 1, but the address allows
  // only 4, so the fifth is refused.
  size_t sessions = 0, limited = 0;
  for (Device& d : same) {
    hub_->OnMessage(d.id, Connect(target.id), now_, 1);
    sessions += Count(d.peer->sent, "session");
    limited += Count(d.peer->sent, "error", refusal::kRateLimited);
  }
  EXPECT_EQ(sessions, 4u);
  EXPECT_EQ(limited, 1u);
}

TEST_F(HubTest, QueriesAreLimitedPerDeviceAndPerAddressByIdsAsked) {
  options_.query_ids_per_device = {64, 0};
  options_.query_ids_per_address = {100, 0};
  Reset();
  Device a1 = Online("a1", "203.0.113.7");
  Device a2 = Online("a2", "203.0.113.7");
  Device b = Online("b", "198.51.100.1");
  const struct {
    Device* who;
    size_t ids;
    bool answered;
  } steps[] = {
      {&a1, 60, true},   // device 60/64, address 60/100
      {&a1, 10, false},  // over the device's budget
      {&a2, 30, true},   // address 90/100
      {&a2, 20, false},  // over the address's budget
      {&b, 20, true},    // another address
  };
  for (const auto& step : steps) {
    Msg q;
    q.T = "query";
    // The same ID repeated still counts once for each time it appears in the query.
    q.IDs.assign(step.ids, "123456789");
    hub_->OnMessage(step.who->id, q, now_, 1);
    EXPECT_EQ(step.who->peer->Last().Error, step.answered ? "" : refusal::kQueryRateLimited)
        << step.ids;
  }
}

// The rows of the sessions table, after the store's held-back writes.
std::vector<std::pair<std::string, std::string>> SessionRows(Store& store,
                                                             const std::filesystem::path& dir) {
  // The store holds writes back, so Flush first; the rows are then read from the store's database
  // file directly.
  EXPECT_TRUE(store.Flush());
  sqlite3* db = nullptr;
  std::vector<std::pair<std::string, std::string>> rows;
  // An empty result on open failure makes the caller's size check fail instead of crashing.
  if (sqlite3_open((dir / "quillmoor-server.db").string().c_str(), &db) != SQLITE_OK) return rows;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT reporter, path FROM sessions", -1, &st, nullptr);
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                      reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// "end" is written once, for a token its sender was party to, with a short clean
// path; names are kept short and clean too.
TEST_F(HubTest, EndIsRecordedOnceForAPartyAndFieldsAreCut) {
  Device viewer = Online("V");
  // The name holds an escape sequence and 1 MiB of text, so it tests both the cleaning and the cut
  // to max_name_bytes.
  Device host = Online(std::string("PC\x1b[31m") + std::string(1 << 20, 'n'));
  Device stranger = Online("S");
  hub_->OnMessage(viewer.id, Connect(host.id), now_, 1);
  const std::string token = viewer.peer->Last().Token;
  auto end = [&](const Device& d, std::string tok, std::string path) {
    Msg m;
    m.T = "end";
    m.Token = std::move(tok);
    m.Seconds = 75;
    m.Path = std::move(path);
    // Reports arrive an hour after the session was issued, at unix time 2.
    hub_->OnMessage(d.id, m, now_ + 1h, 2);
  };
  // Only the third report is written: the stranger was no party to the token, the second token is
  // unknown, and the later reports repeat one that was already recorded.
  end(stranger, token, "P2P");
  end(host, std::string(32, 'a'), "P2P");
  end(host, token, "Relay\x1b[2J" + std::string(1 << 20, 'p'));
  end(host, token, "Relay");
  end(viewer, token, "Relay");
  const auto rows = SessionRows(*store_, dir_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].first, host.id);
  EXPECT_LE(rows[0].second.size(), options_.max_path_bytes);
  // The escape byte is dropped and the rest kept, so the path begins "Relay[2J" and is cut to at
  // most max_path_bytes (32).
  EXPECT_EQ(rows[0].second.rfind("Relay[2J", 0), 0u) << rows[0].second;

  const auto name = store_->NameOf(host.id);
  ASSERT_TRUE(name && *name);
  EXPECT_LE((*name)->size(), options_.max_name_bytes);
  EXPECT_EQ((*name)->find('\x1b'), std::string::npos);
  // Equal length shows that the session message carried the cleaned, shortened name rather than
  // the raw one.
  EXPECT_EQ(viewer.peer->Last().Name.size(), (*name)->size());  // the "session" carried it
}

}  // namespace
}  // namespace quillmoor::server
