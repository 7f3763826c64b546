/*
 * Tests of Client that need no server: the backoff schedule, the whole seconds it reports, how
 * QUILLMOOR_FORCE_RELAY is read, and the errors of operations made while offline.
 */
#include <gtest/gtest.h>


#include "client/client.h"
#include "config/env.h"

namespace quillmoor::client {
namespace {

using namespace std::chrono_literals;

// From backoff_min, each 2s attempt doubles the wait up to 16s; an attempt longer than 30s resets
// it to 1s.
TEST(ClientBackoff, DoublesToSixteenAndResetsAfterLongAttempt) {
  const ClientOptions o;
  base::Duration backoff = o.backoff_min;
  std::vector<base::Duration> waits;
  for (int i = 0; i < 7; ++i) {
    const auto step = Client::NextBackoff(backoff, 2s, o);
    waits.push_back(step.wait);
    backoff = step.next;
  }
  EXPECT_EQ(waits, (std::vector<base::Duration>{1s, 2s, 4s, 8s, 16s, 16s, 16s}));
  EXPECT_EQ(Client::NextBackoff(16s, 31s, o).wait, 1s);
  EXPECT_EQ(Client::NextBackoff(16s, 30s, o).wait, 16s);
}

TEST(ClientReport, SecondsAreWholeAndAtLeastOne) {
  // Reported seconds are truncated (61900ms gives 61) but never below 1.
  EXPECT_EQ(Client::ReportedSeconds(400ms), 1);
  EXPECT_EQ(Client::ReportedSeconds(61900ms), 61);
  EXPECT_EQ(Client::ReportedSeconds(0ms), 1);
}

TEST(ClientForceRelay, OnlyTheExactTextOneCounts) {
  const struct {
    const char* value;
    bool force;
  } cases[] = {{"1", true}, {"true", false}, {"01", false}, {"", false}};
  for (const auto& c : cases) {
    config::SetEnv("QUILLMOOR_FORCE_RELAY", c.value);
    Client client;
    auto ctx = base::Context::New();
    ctx->Cancel();
    client.Run(ctx);  // reads the variable, then returns at once
    EXPECT_EQ(client.ForceRelay, c.force) << c.value;
  }
  // Unset so later tests in the process do not run with a forced relay.
  config::UnsetEnv("QUILLMOOR_FORCE_RELAY");
}

TEST(ClientOffline, OperationsFailWithoutConnection) {
  Client client;
  auto ctx = base::Context::New();
  auto q = client.Query(ctx, {"123456789"});
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().Text(), "sem conexão com o servidor");
  // Even offline the error is about the ID, so the ID is checked before the connection.
  auto r = client.RequestSession(ctx, "12-34");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "ID inválido");
}

}  // namespace
}  // namespace quillmoor::client
