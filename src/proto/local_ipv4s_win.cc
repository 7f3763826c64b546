// Interface listing with GetAdaptersAddresses, in the adapter order Windows reports.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "proto/local_ipv4s.h"

namespace quillmoor::proto {
namespace {

// Anycast, multicast, DNS-server entries and friendly names are not needed, since only each
// adapter's unicast list is read.
constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                         GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;

// The adapter list in a buffer that grows when Windows asks for more (bounded tries).
std::unique_ptr<uint8_t[]> ListAdapters() {
  // On ERROR_BUFFER_OVERFLOW, GetAdaptersAddresses stores the required size in `size`, so the next
  // attempt allocates that much. Four attempts bound the loop if the list keeps growing between
  // calls.
  ULONG size = 16 * 1024;
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto buf = std::make_unique<uint8_t[]>(size);
    auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.get());
    const ULONG rc = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr, first, &size);
    if (rc == NO_ERROR) return buf;
    // Any other error gives nullptr, which LocalIPv4s turns into an empty list.
    if (rc != ERROR_BUFFER_OVERFLOW) return nullptr;
  }
  return nullptr;
}

InterfaceAddr ToAddr(const SOCKET_ADDRESS& sa) {
  InterfaceAddr a;
  a.has_mask = true;  // every unicast address carries its on-link prefix length
  // A null sockaddr leaves `ip` empty, which UsableIPv4s treats as not an IP address.
  if (sa.lpSockaddr == nullptr) return a;
  if (sa.lpSockaddr->sa_family == AF_INET) {
    const auto* sin = reinterpret_cast<const sockaddr_in*>(sa.lpSockaddr);
    const auto* b = reinterpret_cast<const uint8_t*>(&sin->sin_addr);
    a.ip.assign(b, b + 4);
  } else if (sa.lpSockaddr->sa_family == AF_INET6) {
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(sa.lpSockaddr);
    const auto* b = reinterpret_cast<const uint8_t*>(&sin6->sin6_addr);
    a.ip.assign(b, b + 16);
  }
  return a;
}

}  // namespace

std::vector<std::string> LocalIPv4s() {
  auto buf = ListAdapters();
  if (!buf) return {};
  std::vector<Interface> ifaces;
  for (auto* ad = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.get()); ad != nullptr;
       ad = ad->Next) {
    // Only an operational status of up counts; an adapter that is down still keeps its place but
    // contributes no address.
    Interface iface{.up = ad->OperStatus == IfOperStatusUp, .addrs = {}};
    for (auto* u = ad->FirstUnicastAddress; u != nullptr; u = u->Next) {
      iface.addrs.push_back(ToAddr(u->Address));
    }
    ifaces.push_back(std::move(iface));
  }
  return UsableIPv4s(ifaces);
}

}  // namespace quillmoor::proto
