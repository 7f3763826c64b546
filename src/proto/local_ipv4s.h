#pragma once
// The machine's usable IPv4 addresses, for the direct path and system information.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quillmoor::proto {

// Dotted-decimal IPv4 addresses of the up interfaces, in the operating system's
// interface order and each interface's address order. Loopback included,
// link-local 169.254.0.0/16 excluded, duplicates kept. Empty when the interfaces
// cannot be listed. Blocks briefly on a system call; safe from any thread.
std::vector<std::string> LocalIPv4s();

// One address of an interface as the system reports it.
struct InterfaceAddr {
  std::vector<uint8_t> ip;  // 4 or 16 bytes for an IP address; anything else is not IP
  bool has_mask = false;    // reported with a network mask
};

struct Interface {
  bool up = false;
  std::vector<InterfaceAddr> addrs;  // empty when listing its addresses failed
};

// The filter behind LocalIPv4s, without the system: takes IP addresses with a mask
// from up interfaces, IPv4 or IPv4-mapped IPv6, and drops 169.254.0.0/16.
std::vector<std::string> UsableIPv4s(std::span<const Interface> ifaces);

}  // namespace quillmoor::proto
