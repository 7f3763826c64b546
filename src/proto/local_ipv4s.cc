#include "proto/local_ipv4s.h"

#include <algorithm>
#include <array>
#include <optional>

namespace quillmoor::proto {
namespace {

using V4 = std::array<uint8_t, 4>;

// The IPv4 part of a 4-byte address or of the IPv4-mapped IPv6 form
// (ten zero bytes, two 0xFF bytes, the IPv4 address).
std::optional<V4> AsV4(const std::vector<uint8_t>& ip) {
  if (ip.size() == 4) return V4{ip[0], ip[1], ip[2], ip[3]};
  if (ip.size() != 16) return std::nullopt;
  const bool mapped = std::all_of(ip.begin(), ip.begin() + 10, [](uint8_t b) { return b == 0; }) &&
                      ip[10] == 0xFF && ip[11] == 0xFF;
  if (!mapped) return std::nullopt;
  return V4{ip[12], ip[13], ip[14], ip[15]};
}

std::string Dotted(const V4& a) {
  return std::to_string(a[0]) + '.' + std::to_string(a[1]) + '.' + std::to_string(a[2]) + '.' +
         std::to_string(a[3]);
}

}  // namespace

std::vector<std::string> UsableIPv4s(std::span<const Interface> ifaces) {
  std::vector<std::string> out;
  for (const Interface& iface : ifaces) {
    if (!iface.up) continue;
    for (const InterfaceAddr& a : iface.addrs) {
      if (!a.has_mask) continue;
      const auto v4 = AsV4(a.ip);
      if (!v4) continue;
      const bool link_local = (*v4)[0] == 169 && (*v4)[1] == 254;
      if (!link_local) out.push_back(Dotted(*v4));
    }
  }
  return out;
}

}  // namespace quillmoor::proto
