#include "server/admission.h"

#include <gtest/gtest.h>

#include <list>
#include <vector>

namespace quillmoor::server {
namespace {

using Refusal = Admission::Refusal;

// Admits from `ip` and records, in `evicted`, the label of every connection the
// policy later ends.
class AdmissionTest : public ::testing::Test {
 protected:
  Admission::Ticket Admit(const std::string& ip, std::string label, Refusal* why = nullptr) {
    Refusal r;
    auto t = admission_.Admit(ip, [this, label] { evicted_.push_back(label); }, &r);
    if (why) *why = r;
    return t;
  }
  Admission admission_{{.per_ip = 5, .unauthenticated = 6, .unauthenticated_per_ip = 3,
                        .authenticated = 2}};
  std::vector<std::string> evicted_;
};

TEST_F(AdmissionTest, OneAddressGetsOnlyItsShareOfHandshakes) {
  std::vector<Admission::Ticket> held;
  for (int i = 0; i < 3; ++i) held.push_back(Admit("10.0.0.1", "a" + std::to_string(i)));
  Refusal why;
  EXPECT_FALSE(Admit("10.0.0.1", "a3", &why));
  EXPECT_EQ(why, Refusal::kAddressHandshakes);
  EXPECT_TRUE(held[0].Authenticated());  // frees a handshake slot of the address
  EXPECT_TRUE(Admit("10.0.0.1", "a4"));
  EXPECT_TRUE(evicted_.empty());
}

// With every slot taken, a newcomer takes the oldest slot of the heaviest address,
// unless its own address is as heavy.
TEST_F(AdmissionTest, FullServerDropsOldestOfHeaviestAddress) {
  std::vector<Admission::Ticket> held;
  for (int i = 0; i < 3; ++i) held.push_back(Admit("10.0.0.1", "a" + std::to_string(i)));
  for (int i = 0; i < 2; ++i) held.push_back(Admit("10.0.0.2", "b" + std::to_string(i)));
  held.push_back(Admit("10.0.0.3", "c0"));
  ASSERT_EQ(admission_.unauthenticated(), 6u);
  EXPECT_TRUE(admission_.UnderPressure());

  held.push_back(Admit("10.0.0.4", "d0"));
  EXPECT_TRUE(held.back());
  EXPECT_EQ(evicted_, std::vector<std::string>{"a0"});
  held.push_back(Admit("10.0.0.4", "d1"));  // now 10.0.0.1 and .2 hold two each
  ASSERT_EQ(evicted_.size(), 2u);
  EXPECT_TRUE(evicted_[1] == "a1" || evicted_[1] == "b0") << evicted_[1];
  Refusal why;
  EXPECT_FALSE(Admit("10.0.0.4", "d2", &why));  // as heavy as anyone: refused
  EXPECT_EQ(why, Refusal::kServerFull);
  EXPECT_EQ(admission_.unauthenticated(), 6u);
  held.clear();  // evicted tickets leave without counting twice
  EXPECT_EQ(admission_.unauthenticated(), 0u);
  EXPECT_EQ(admission_.connections_of("10.0.0.1"), 0u);
}

TEST_F(AdmissionTest, CapsConnectionsPerAddressAndAuthenticatedInAll) {
  std::list<Admission::Ticket> held;
  for (int i = 0; i < 5; ++i) {
    held.push_back(Admit("10.0.0.1", "a"));
    EXPECT_EQ(held.back().Authenticated(), i < 2) << i;  // two may be authenticated in all
  }
  Refusal why;
  EXPECT_FALSE(Admit("10.0.0.1", "a", &why));
  EXPECT_EQ(why, Refusal::kAddressFull);
  held.pop_front();  // an authenticated one leaves
  auto next = Admit("10.0.0.2", "b");
  EXPECT_TRUE(next.Authenticated());
}

}  // namespace
}  // namespace quillmoor::server
