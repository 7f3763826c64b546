#include "server/rendezvous_datagram.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

namespace quillmoor::server {
namespace {

constexpr size_t kHeaderSize = 22;
constexpr uint8_t kKindRendezvous = 1;

std::optional<std::vector<std::string>> ParseLocals(base::ByteSpan body) {
  const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr,
                                          /*allow_exceptions=*/false);
  if (json.is_discarded()) return std::nullopt;
  std::vector<std::string> locals;
  if (json.is_null()) return locals;
  if (!json.is_array() || json.size() > kMaxLocals) return std::nullopt;
  for (const auto& item : json) {
    if (!item.is_string()) return std::nullopt;
    const auto& text = item.get_ref<const std::string&>();
    if (text.size() > kMaxLocalAddrLength) return std::nullopt;
    locals.push_back(text);
  }
  return locals;
}

}  // namespace

std::optional<RendezvousDatagram> ParseRendezvousDatagram(base::ByteSpan d) {
  if (d.size() <= kHeaderSize || std::memcmp(d.data(), "MDP1", 4) != 0 ||
      d[4] != kKindRendezvous) {
    return std::nullopt;
  }
  const auto role = RoleFromByte(d[21]);
  if (!role) return std::nullopt;
  auto locals = ParseLocals(d.subspan(kHeaderSize));
  if (!locals) return std::nullopt;
  RendezvousDatagram out{{}, *role, std::move(*locals)};
  std::copy_n(d.begin() + 5, out.token.size(), out.token.begin());
  return out;
}

}  // namespace quillmoor::server
