#include "server/session_table.h"

#include <cstring>

namespace quillmoor::server {

std::optional<Role> RoleFromByte(uint8_t b) {
  if (b == static_cast<uint8_t>(Role::kViewer)) return Role::kViewer;
  if (b == static_cast<uint8_t>(Role::kHost)) return Role::kHost;
  return std::nullopt;
}

size_t SessionTable::TokenHash::operator()(const Token& t) const {
  uint64_t v;
  std::memcpy(&v, t.data(), sizeof v);  // tokens are random: any 8 bytes hash well
  return static_cast<size_t>(v);
}

SessionTable::SessionTable(std::function<Token()> new_token, std::chrono::seconds lifetime)
    : new_token_(std::move(new_token)), lifetime_(lifetime) {}

Token SessionTable::Issue(const std::string& viewer_id, const std::string& host_id,
                          SteadyTime now) {
  Token token = new_token_();
  while (sessions_.contains(token)) token = new_token_();  // 2^-128 per try
  sessions_[token] = Session{viewer_id, host_id, now + lifetime_, {}, {}, false, false};
  return token;
}

SessionTable::Session* SessionTable::Find(const Token& token, SteadyTime now) {
  auto it = sessions_.find(token);
  if (it == sessions_.end() || now >= it->second.expires) return nullptr;
  return &it->second;
}

std::vector<PeerNotice> SessionTable::RegisterUdp(const Token& token, Role role, Endpoint ep,
                                                  SteadyTime now) {
  Session* s = Find(token, now);
  if (!s) return {};
  auto& slot = role == Role::kViewer ? s->viewer_ep : s->host_ep;
  if (slot && *slot == ep) return {};
  slot = std::move(ep);
  if (!s->viewer_ep || !s->host_ep) return {};
  return {PeerNotice{s->viewer_id, *s->host_ep}, PeerNotice{s->host_id, *s->viewer_ep}};
}

bool SessionTable::AdmitRelay(const Token& token, Role role, SteadyTime now) {
  Session* s = Find(token, now);
  if (!s) return false;
  bool& joined = role == Role::kViewer ? s->viewer_relayed : s->host_relayed;
  if (joined) return false;
  joined = true;
  return true;
}

void SessionTable::Expire(SteadyTime now) {
  std::erase_if(sessions_, [now](const auto& kv) { return now >= kv.second.expires; });
}

}  // namespace quillmoor::server
