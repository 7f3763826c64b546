/*
 * Checks the UsableIPv4s filter against hand-built interface lists, and LocalIPv4s against the
 * real machine. V4, Mapped and V6Loopback build InterfaceAddr values in the 4-byte form, the
 * IPv4-mapped 16-byte form and a plain IPv6 form.
 */
#include "proto/local_ipv4s.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace quillmoor::proto {
namespace {

InterfaceAddr V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, bool mask = true) {
  return {.ip = {a, b, c, d}, .has_mask = mask};
}
InterfaceAddr Mapped(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  // Ten zero bytes, then 0xFF 0xFF, then the IPv4 bytes: this is the only 16-byte shape that AsV4
  // accepts.
  return {.ip = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, a, b, c, d}, .has_mask = true};
}
InterfaceAddr V6Loopback() {
  // This is ::1, which is all zeros with a final 1. It is not IPv4-mapped, so the filter drops it
  // even though it is a loopback address.
  InterfaceAddr a{.ip = std::vector<uint8_t>(16, 0), .has_mask = true};
  a.ip[15] = 1;
  return a;
}

TEST(UsableIPv4s, Filter) {
  struct Case {
    const char* name;
    std::vector<Interface> ifaces;
    std::vector<std::string> want;
  };
  // Each interface is written as {up, addrs}. Expected output follows interface order, then
  // address order within each interface. The 169.253, 169.255 and 168.254 addresses show that both
  // leading bytes must match before an address counts as link-local.
  const Case cases[] = {
      {"loopback and one LAN adapter, in interface order",
       {{true, {V4(127, 0, 0, 1), V6Loopback()}}, {true, {V4(192, 168, 1, 20)}}},
       {"127.0.0.1", "192.168.1.20"}},
      {"LAN adapter listed first",
       {{true, {V4(10, 0, 0, 5)}}, {true, {V4(127, 0, 0, 1)}}},
       {"10.0.0.5", "127.0.0.1"}},
      {"adapter with only a link-local address contributes nothing",
       {{true, {V4(169, 254, 10, 3)}}, {true, {V4(127, 0, 0, 1)}}},
       {"127.0.0.1"}},
      {"only 169.254/16 counts as link-local",
       {{true, {V4(169, 253, 1, 1), V4(169, 255, 1, 1), V4(168, 254, 1, 1)}}},
       {"169.253.1.1", "169.255.1.1", "168.254.1.1"}},
      {"down interfaces are skipped",
       {{false, {V4(192, 168, 0, 2)}}, {true, {V4(127, 0, 0, 1)}}},
       {"127.0.0.1"}},
      {"addresses without a mask are skipped",
       {{true, {V4(10, 1, 1, 1, false), V4(10, 1, 1, 2)}}},
       {"10.1.1.2"}},
      {"IPv4-mapped IPv6 is taken, mapped link-local is not",
       {{true, {Mapped(172, 16, 0, 9), Mapped(169, 254, 0, 1)}}},
       {"172.16.0.9"}},
      {"plain IPv6 and non-IP addresses never appear",
       {{true, {V6Loopback(), {.ip = {1, 2, 3}, .has_mask = true}, {.ip = {}, .has_mask = true}}}},
       {}},
      {"duplicates are kept, several per interface in order",
       {{true, {V4(10, 0, 0, 1), V4(10, 0, 0, 2)}}, {true, {V4(10, 0, 0, 1)}}},
       {"10.0.0.1", "10.0.0.2", "10.0.0.1"}},
      {"an interface whose addresses failed to list", {{true, {}}, {true, {V4(1, 2, 3, 4)}}},
       {"1.2.3.4"}},
      {"no interfaces", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(UsableIPv4s(c.ifaces), c.want) << c.name;
}

TEST(LocalIPv4s, ListsLoopbackAndNoLinkLocal) {
  const auto ips = LocalIPv4s();
  // This assumes the test host has its loopback interface up with 127.0.0.1.
  EXPECT_NE(std::find(ips.begin(), ips.end(), "127.0.0.1"), ips.end());
  for (const auto& ip : ips) {
    EXPECT_NE(ip.rfind("169.254.", 0), 0u) << ip;
    // The absence of a colon shows that no IPv6 text reaches the output, including through the
    // mapped-address path.
    EXPECT_EQ(ip.find(':'), std::string::npos) << ip;
  }
}

}  // namespace
}  // namespace quillmoor::proto
