/*
 * Keeps issued session tokens in a hash map, with a deque in issue order so the oldest can be
 * removed from the front. Issue calls Expire and then evicts by issue order until there is room,
 * and the two keep sessions_ and order_ in step. RegisterUdp and AdmitRelay go through Find, which
 * applies the short lifetime, while AcceptEnd and Expire use the longer report window.
 */
#include "server/session_table.h"

#include <algorithm>
#include <cstring>

namespace quillmoor::server {

// Compares against the enum's underlying byte values, so only 'T' and 'H' map to a role.
std::optional<Role> RoleFromByte(uint8_t b) {
  if (b == static_cast<uint8_t>(Role::kViewer)) return Role::kViewer;
  if (b == static_cast<uint8_t>(Role::kHost)) return Role::kHost;
  return std::nullopt;
}

size_t SessionTable::TokenHash::operator()(const Token& t) const {
  // Only the first 8 of the 16 bytes feed the hash, so tokens that differ only later share a hash
  // value and are told apart by equality.
  uint64_t v;
  std::memcpy(&v, t.data(), sizeof v);  // tokens are random: any 8 bytes hash well
  return static_cast<size_t>(v);
}

SessionTable::SessionTable(std::function<Token()> new_token, SessionTableOptions options)
    : new_token_(std::move(new_token)), options_(options) {}

Token SessionTable::Issue(const std::string& viewer_id, const std::string& host_id,
                          SteadyTime now) {
  Expire(now);
  // The max with 1 makes a max_sessions of 0 act as 1, so there is always room for the new token.
  // With a limit of 3 and 3 live sessions, the oldest issued one is dropped.
  while (sessions_.size() >= std::max<size_t>(1, options_.max_sessions)) {
    sessions_.erase(order_.front());
    order_.pop_front();
  }
  Token token = new_token_();
  while (sessions_.contains(token)) token = new_token_();  // 2^-128 per try
  sessions_[token] = Session{viewer_id, host_id, now};
  order_.push_back(token);
  return token;
}

SessionTable::Session* SessionTable::Find(const Token& token, SteadyTime now) {
  auto it = sessions_.find(token);
  // Past its lifetime a session is hidden here but stays stored until Expire removes it after
  // report_window.
  if (it == sessions_.end() || now >= it->second.issued + options_.lifetime) return nullptr;
  return &it->second;
}

std::vector<PeerNotice> SessionTable::RegisterUdp(const Token& token, Role role, Endpoint ep,
                                                  SteadyTime now) {
  Session* s = Find(token, now);
  if (!s) return {};
  auto& slot = role == Role::kViewer ? s->viewer_ep : s->host_ep;
  // An unchanged endpoint returns early, so repeats neither use up a round nor resend notices.
  if (slot && *slot == ep) return {};
  slot = std::move(ep);
  if (!s->viewer_ep || !s->host_ep || s->notice_rounds >= options_.max_notice_rounds) return {};
  ++s->notice_rounds;
  // Each side is told the other's endpoint: the viewer gets host_ep and the host gets viewer_ep.
  return {PeerNotice{s->viewer_id, *s->host_ep}, PeerNotice{s->host_id, *s->viewer_ep}};
}

std::optional<std::string> SessionTable::AdmitRelay(const Token& token, Role role,
                                                    SteadyTime now) {
  Session* s = Find(token, now);
  if (!s) return std::nullopt;
  bool& joined = role == Role::kViewer ? s->viewer_relayed : s->host_relayed;
  if (joined) return std::nullopt;
  joined = true;
  return role == Role::kViewer ? s->viewer_id : s->host_id;
}

bool SessionTable::AcceptEnd(const Token& token, const std::string& reporter_id, SteadyTime now) {
  auto it = sessions_.find(token);
  if (it == sessions_.end() || now >= it->second.issued + options_.report_window) return false;
  Session& s = it->second;
  if (s.ended || (reporter_id != s.viewer_id && reporter_id != s.host_id)) return false;
  s.ended = true;
  return true;
}

// Tokens are issued in time order, so the expired ones are at the front of order_.
void SessionTable::Expire(SteadyTime now) {
  while (!order_.empty()) {
    auto it = sessions_.find(order_.front());
    // Stops at the first entry still inside its window; tokens whose session is already gone are
    // just popped.
    if (it != sessions_.end() && now < it->second.issued + options_.report_window) return;
    if (it != sessions_.end()) sessions_.erase(it);
    order_.pop_front();
  }
}

}  // namespace quillmoor::server
