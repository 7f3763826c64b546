/*
 * Exercises SessionTable with fixtures whose token generator writes an incrementing counter into
 * byte 0, so issued tokens are distinct and predictable. The tests check notices, expiry, relay
 * admission, end reports and capacity eviction against the default options. Datagram assembles
 * rendezvous datagrams as a four-byte magic, a kind byte, token bytes 0 through 15, a role byte
 * and a JSON tail, so good and malformed forms can be fed to ParseRendezvousDatagram. A last test
 * checks RateLimiter's burst and refill per key.
 */
#include "server/session_table.h"

#include <gtest/gtest.h>

#include "server/rate_limiter.h"
#include "server/rendezvous_datagram.h"

namespace quillmoor::server {
namespace {

using namespace std::chrono_literals;

class SessionTableTest : public ::testing::Test {
 protected:
  SessionTable table_{[this] {
                        Token t{};
                        t[0] = static_cast<uint8_t>(++counter_);
                        return t;
                      },
                      SessionTableOptions{}};
  int counter_ = 0;
  SteadyTime t0_ = SteadyTime{} + 1000s;
};

TEST_F(SessionTableTest, PeerNoticesOnceBothSidesRegistered) {
  const Token token = table_.Issue("111111111", "222222222", t0_);
  const Endpoint viewer{"1.1.1.1:5", {"10.0.0.2:5"}};
  const Endpoint host{"2.2.2.2:6", {}};

  // Only the viewer is known so far, so no notices are returned.
  EXPECT_TRUE(table_.RegisterUdp(token, Role::kViewer, viewer, t0_).empty());
  auto notices = table_.RegisterUdp(token, Role::kHost, host, t0_ + 1s);
  ASSERT_EQ(notices.size(), 2u);
  // The first notice goes to the viewer and carries the host's endpoint; the second is the
  // reverse.
  EXPECT_EQ(notices[0].to_id, "111111111");
  EXPECT_EQ(notices[0].other, host);
  EXPECT_EQ(notices[1].to_id, "222222222");
  EXPECT_EQ(notices[1].other, viewer);

  // Repeats change nothing; a moved endpoint is announced again.
  EXPECT_TRUE(table_.RegisterUdp(token, Role::kHost, host, t0_ + 2s).empty());
  // A new port counts as a changed endpoint and starts the second of max_notice_rounds.
  EXPECT_EQ(table_.RegisterUdp(token, Role::kHost, {"2.2.2.2:7", {}}, t0_ + 3s).size(), 2u);
}

TEST_F(SessionTableTest, UnknownOrExpiredTokensAreIgnored) {
  const Token token = table_.Issue("1", "2", t0_);
  Token other = token;
  // Flipping a bit in byte 15 leaves the hashed first 8 bytes unchanged, so the lookup gets the
  // same hash value but fails on equality.
  other[15] ^= 1;
  EXPECT_TRUE(table_.RegisterUdp(other, Role::kViewer, {}, t0_).empty());
  EXPECT_FALSE(table_.AdmitRelay(other, Role::kViewer, t0_));
  // At exactly issued + 120s, Find's check now >= issued + lifetime already treats the session as
  // expired.
  EXPECT_FALSE(table_.AdmitRelay(token, Role::kHost, t0_ + 120s));
  table_.Expire(t0_ + 121s);
  EXPECT_EQ(table_.size(), 1u);  // still open to its "end" report
  // At issued + report_window the strict less-than in Expire fails, so the session is erased.
  table_.Expire(t0_ + SessionTableOptions{}.report_window);
  EXPECT_EQ(table_.size(), 0u);
}

TEST_F(SessionTableTest, RelayAdmitsEachRoleOnce) {
  const Token token = table_.Issue("1", "2", t0_);
  EXPECT_EQ(table_.AdmitRelay(token, Role::kHost, t0_), "2");
  EXPECT_FALSE(table_.AdmitRelay(token, Role::kHost, t0_));
  EXPECT_EQ(table_.AdmitRelay(token, Role::kViewer, t0_), "1");
  EXPECT_FALSE(table_.AdmitRelay(token, Role::kViewer, t0_));
}

// A flood of datagrams with ever new source ports yields a few notices, not one
// pair per datagram.
TEST_F(SessionTableTest, PeerNoticesAreCappedPerToken) {
  const Token token = table_.Issue("1", "2", t0_);
  table_.RegisterUdp(token, Role::kHost, {"2.2.2.2:6", {}}, t0_);
  // The host registered first with no notice. Viewer ports 1, 2 and 3 each change the endpoint and
  // send a pair, and from port 4 on the round cap returns nothing, giving 2 × 3 = 6.
  size_t notices = 0;
  for (int port = 1; port <= 1000; ++port) {
    notices += table_.RegisterUdp(token, Role::kViewer, {"1.1.1.1:" + std::to_string(port), {}}, t0_).size();
  }
  EXPECT_EQ(notices, 2u * static_cast<size_t>(SessionTableOptions{}.max_notice_rounds));
}

TEST_F(SessionTableTest, EndIsAcceptedOnceFromAPartyWithinTheWindow) {
  const Token token = table_.Issue("1", "2", t0_);
  const Token late = table_.Issue("1", "2", t0_);
  Token unknown = token;
  unknown[15] ^= 1;
  const auto window = SessionTableOptions{}.report_window;
  EXPECT_FALSE(table_.AcceptEnd(token, "3", t0_ + 1h));  // not a party
  EXPECT_FALSE(table_.AcceptEnd(unknown, "2", t0_ + 1h));
  EXPECT_TRUE(table_.AcceptEnd(token, "2", t0_ + 1h));
  EXPECT_FALSE(table_.AcceptEnd(token, "2", t0_ + 1h));  // once
  EXPECT_FALSE(table_.AcceptEnd(token, "1", t0_ + 1h));  // once per token
  // At t0 + window, now >= issued + report_window holds, so even a party's first report is
  // refused.
  EXPECT_FALSE(table_.AcceptEnd(late, "1", t0_ + window));
}

TEST(SessionTableLimits, OldestSessionIsForgottenWhenFull) {
  int n = 0;
  SessionTableOptions options;
  options.max_sessions = 3;
  SessionTable table([&n] {
    Token t{};
    t[0] = static_cast<uint8_t>(++n);
    return t;
  }, options);
  const SteadyTime t0 = SteadyTime{} + 1000s;
  const Token first = table.Issue("1", "2", t0);
  // These sessions are all still inside the report window, so Expire removes nothing and the
  // fourth call evicts first, the oldest.
  for (int i = 0; i < 3; ++i) table.Issue("1", "2", t0 + 1s);
  EXPECT_EQ(table.size(), 3u);
  EXPECT_FALSE(table.AdmitRelay(first, Role::kHost, t0 + 2s));
}

base::Bytes Datagram(uint8_t kind, uint8_t role, std::string_view json) {
  base::Bytes d{'M', 'D', 'P', '1', kind};
  for (int i = 0; i < 16; ++i) d.push_back(static_cast<uint8_t>(i));
  d.push_back(role);
  d.insert(d.end(), json.begin(), json.end());
  return d;
}

TEST(RendezvousDatagram, ParsesGoodAndRejectsBad) {
  auto good = ParseRendezvousDatagram(Datagram(1, 'T', R"(["192.168.0.5:4000","127.0.0.1:4000"])"));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->role, Role::kViewer);
  // The token bytes were written as 0 to 15, so byte 15 reads 15.
  EXPECT_EQ(good->token[15], 15);
  EXPECT_EQ(good->locals, (std::vector<std::string>{"192.168.0.5:4000", "127.0.0.1:4000"}));

  auto none = ParseRendezvousDatagram(Datagram(1, 'H', "null"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->locals.empty());

  std::string many = "[";
  // i runs from 0 to kMaxLocals inclusive, giving one entry over the limit.
  for (size_t i = 0; i <= kMaxLocals; ++i) many += std::string(i ? "," : "") + "\"1.2.3.4:5\"";
  many += "]";
  const struct {
    const char* name;
    base::Bytes bytes;
  } bad[] = {
      {"probe kind", Datagram(2, 'T', "null")},
      {"bad role", Datagram(1, 'X', "null")},
      {"header only", Datagram(1, 'T', "")},
      {"not json", Datagram(1, 'T', "[1,")},
      {"not strings", Datagram(1, 'T', "[1]")},
      {"object", Datagram(1, 'T', "{}")},
      {"too many", Datagram(1, 'T', many)},
      {"too long", Datagram(1, 'T', "[\"" + std::string(100, '1') + "\"]")},
      {"bad magic", [] { auto d = Datagram(1, 'T', "null"); d[0] = 'X'; return d; }()},
  };
  for (const auto& c : bad) EXPECT_FALSE(ParseRendezvousDatagram(c.bytes)) << c.name;
}

TEST(RateLimiter, BurstThenRefill) {
  RateLimiter limiter({3, 60});  // one per second after a burst of three
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.Allow("a", t0));
  EXPECT_FALSE(limiter.Allow("a", t0));
  EXPECT_TRUE(limiter.Allow("b", t0));  // keys are independent
  // Half a second refills half a token, short of the one needed. A full second refills exactly
  // one, which the next call spends.
  EXPECT_FALSE(limiter.Allow("a", t0 + 500ms));
  EXPECT_TRUE(limiter.Allow("a", t0 + 1s));
  EXPECT_FALSE(limiter.Allow("a", t0 + 1s));
}

}  // namespace
}  // namespace quillmoor::server
