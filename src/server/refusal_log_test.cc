#include "server/refusal_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmoor::server {
namespace {

// A flood of refusals from one address is one line at once and one summary per
// interval; beyond the address budget, refusals are only counted together.
TEST(RefusalLogTest, SummarisesRepeatedRefusalsPerAddressAndInterval) {
  std::vector<std::string> lines;
  RefusalLog log([&](std::string_view l) { lines.emplace_back(l); }, 2);
  for (int i = 0; i < 10000; ++i) log.Note("10.0.0.1", "conexões demais deste endereço");
  log.Note("10.0.0.2", "x");
  log.Note("10.0.0.3", "y");  // third address in the interval: counted only
  log.Note("10.0.0.3", "y");
  EXPECT_EQ(lines.size(), 2u);
  log.Flush();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "mais 9999 conexões recusadas de 10.0.0.1 (conexões demais deste endereço)");
  EXPECT_EQ(lines[3], "mais 2 conexões recusadas de outros endereços");
  log.Flush();  // a quiet interval writes nothing
  log.Note("10.0.0.1", "z");  // a new interval logs the first refusal again
  EXPECT_EQ(lines.size(), 5u);
}

}  // namespace
}  // namespace quillmoor::server
