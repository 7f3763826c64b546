// Descriptors from /proc/self/fd, sockets told apart by their local port from the
// kernel's socket tables, threads from /proc/self/task.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "client/testing/process_usage.h"

namespace quillmoor::client::testing {
namespace {

namespace fs = std::filesystem;

// Socket inode -> local port, from the kernel's TCP and UDP tables.
std::map<std::string, unsigned> SocketPorts() {
  std::map<std::string, unsigned> ports;
  for (const char* table : {"/proc/net/tcp", "/proc/net/udp", "/proc/net/tcp6", "/proc/net/udp6"}) {
    std::ifstream f(table);
    std::string line;
    std::getline(f, line);  // column names
    while (std::getline(f, line)) {
      std::istringstream in(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      in >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const size_t colon = local.rfind(':');
      if (colon == std::string::npos || inode.empty()) continue;
      ports["socket:[" + inode + "]"] = std::stoul(local.substr(colon + 1), nullptr, 16);
    }
  }
  return ports;
}

}  // namespace

ProcessUsage MeasureProcessUsage(uint16_t ignore_port) {
  ProcessUsage u;
  const auto ports = SocketPorts();
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (ec) continue;  // the iterator's own descriptor, gone by now
    auto it = ports.find(target);
    if (it != ports.end() && it->second == ignore_port) continue;
    ++u.handles;
    u.detail += " " + target + (it != ports.end() ? " port " + std::to_string(it->second) : "");
  }
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++u.threads;
  return u;
}

}  // namespace quillmoor::client::testing
