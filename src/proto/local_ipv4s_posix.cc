// Interface listing with getifaddrs. Its entries come one per address; they are
// grouped by interface name in the order the names first appear (the link-level
// entries come first, in the kernel's interface order).
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <string>

#include "proto/local_ipv4s.h"

namespace quillmoor::proto {
namespace {

struct IfAddrsDeleter {
  void operator()(ifaddrs* p) const { freeifaddrs(p); }
};

InterfaceAddr ToAddr(const ifaddrs& e) {
  InterfaceAddr a;
  a.has_mask = e.ifa_netmask != nullptr;
  if (e.ifa_addr->sa_family == AF_INET) {
    const auto* sin = reinterpret_cast<const sockaddr_in*>(e.ifa_addr);
    const auto* b = reinterpret_cast<const uint8_t*>(&sin->sin_addr);
    a.ip.assign(b, b + 4);
  } else {
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(e.ifa_addr);
    const auto* b = reinterpret_cast<const uint8_t*>(&sin6->sin6_addr);
    a.ip.assign(b, b + 16);
  }
  return a;
}

}  // namespace

std::vector<std::string> LocalIPv4s() {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return {};
  std::unique_ptr<ifaddrs, IfAddrsDeleter> list(raw);

  std::vector<std::string> names;
  std::vector<Interface> ifaces;
  for (const ifaddrs* e = list.get(); e != nullptr; e = e->ifa_next) {
    if (e->ifa_name == nullptr) continue;
    size_t i = 0;
    while (i < names.size() && names[i] != e->ifa_name) ++i;
    if (i == names.size()) {
      names.emplace_back(e->ifa_name);
      ifaces.push_back(Interface{.up = (e->ifa_flags & IFF_UP) != 0, .addrs = {}});
    }
    if (e->ifa_addr == nullptr) continue;
    const int family = e->ifa_addr->sa_family;
    if (family == AF_INET || family == AF_INET6) ifaces[i].addrs.push_back(ToAddr(*e));
  }
  return UsableIPv4s(ifaces);
}

}  // namespace quillmoor::proto
