/*
 * Table-driven tests pin the address text forms. NetAddr::Parse accepts only canonical dotted IPv4
 * with a port, and its result prints back as the same text. Equality and hashing tell ports apart.
 * SplitHostPort handles plain, empty and bracketed hosts and quotes bad input in its error.
 * ResolveUdpAddr handles numeric, named and empty hosts; its test looks up "localhost", so it
 * needs a working name resolver.
 */
#include <gtest/gtest.h>

#include "base/net.h"

namespace quillmoor::base {
namespace {

TEST(NetAddrTest, ParseAcceptsOnlyNumericIPv4WithPort) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t ip;
    uint16_t port;
  };
  const Case cases[] = {
      {"1.2.3.4:5", true, 0x01020304, 5},
      {"127.0.0.1:65535", true, 0x7f000001, 65535},
      {"0.0.0.0:0", true, 0, 0},
      {"255.255.255.255:80", true, 0xffffffff, 80},
      {"256.1.1.1:5", false, 0, 0},
      {"1.2.3:5", false, 0, 0},
      {"1.2.3.4.5:5", false, 0, 0},
      {"1.2.3.4", false, 0, 0},
      {"1.2.3.4:65536", false, 0, 0},
      {"1.2.3.4:", false, 0, 0},
      {"1.2.3.4:-1", false, 0, 0},
      {"1.2.3.4:+1", false, 0, 0},
      {" 1.2.3.4:5", false, 0, 0},
      {"a.b.c.d:5", false, 0, 0},
      {"1..3.4:5", false, 0, 0},
      {"01.2.3.4:5", false, 0, 0},
      {"10.0.0.010:5", false, 0, 0},
      {"", false, 0, 0},
  };
  // Every accepted row must print back to its exact input through ToString, so accepted rows are
  // written in canonical form.
  for (const Case& c : cases) {
    auto a = NetAddr::Parse(c.text);
    ASSERT_EQ(a.has_value(), c.ok) << c.text;
    // The ip and port columns of rejected rows are not read.
    if (!c.ok) continue;
    EXPECT_EQ(a->ip, c.ip) << c.text;
    EXPECT_EQ(a->port, c.port) << c.text;
    EXPECT_EQ(a->ToString(), c.text);
  }
}

TEST(NetAddrTest, EqualityAndLoopback) {
  auto a = NetAddr::Parse("127.0.0.1:9");
  auto b = NetAddr::Parse("127.0.0.1:10");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*a, (NetAddr{0x7f000001, 9}));
  EXPECT_TRUE(a->IsLoopback());
  EXPECT_FALSE(NetAddr::Parse("10.0.0.1:1")->IsLoopback());
  // These two addresses differ only in port, so their hashes must differ too.
  EXPECT_NE(NetAddrHash{}(*a), NetAddrHash{}(*b));
}

TEST(SplitHostPortTest, Forms) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
  };
  const Case cases[] = {
      {"example.com:21900", true, "example.com", 21900},
      {":21900", true, "", 21900},
      {"[::1]:80", true, "::1", 80},
      {"127.0.0.1:0", true, "127.0.0.1", 0},
      {"::1:80", false, "", 0},
      {"example.com", false, "", 0},
      {"example.com:http", false, "", 0},
      {"example.com:70000", false, "", 0},
      {"[::1:80", false, "", 0},
  };
  for (const Case& c : cases) {
    auto hp = SplitHostPort(c.text);
    ASSERT_EQ(hp.has_value(), c.ok) << c.text;
    if (!c.ok) {
      // A failed split must name the offending text in its error.
      EXPECT_NE(hp.error().Text().find(c.text), std::string::npos) << hp.error().Text();
      continue;
    }
    EXPECT_EQ(hp->host, c.host);
    EXPECT_EQ(hp->port, c.port);
  }
}

TEST(ResolveUdpAddrTest, NumericNamedAndBad) {
  auto a = ResolveUdpAddr("127.0.0.1:4000");
  ASSERT_TRUE(a) << a.error().Text();
  EXPECT_EQ(*a, (NetAddr{0x7f000001, 4000}));
  auto l = ResolveUdpAddr("localhost:53");
  ASSERT_TRUE(l) << l.error().Text();
  EXPECT_TRUE(l->IsLoopback());
  EXPECT_EQ(l->port, 53);
  auto any = ResolveUdpAddr(":7");
  ASSERT_TRUE(any);
  EXPECT_EQ(*any, (NetAddr{0, 7}));
  // Text with no port fails.
  EXPECT_FALSE(ResolveUdpAddr("127.0.0.1"));
}

}  // namespace
}  // namespace quillmoor::base
