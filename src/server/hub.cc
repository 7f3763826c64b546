/*
 * Keeps the table of online devices and answers their control messages. Register verifies a
 * hello's Ed25519 signature over the session's channel binding, gets or creates the device ID in
 * the store, replaces any earlier connection with the same ID and sends a welcome. OnMessage
 * routes connect, query and end messages to handlers that spend per-device, per-address and
 * per-target rate budgets before doing work. A connect issues a session token to both sides, and
 * rendezvous datagrams and relay admissions are matched against those tokens. Housekeeping expires
 * sessions and prunes every limiter.
 */
#include "server/hub.h"

#include <algorithm>

#include "base/clean_text.h"
#include "crypto/ed25519.h"
#include "proto/device_id.h"
#include "server/rendezvous_datagram.h"

namespace quillmoor::server {
namespace {

using base::Fail;
using proto::Msg;

// A hello with any other Version is refused with refusal::kVersion.
constexpr int64_t kProtocolVersion = 2;
Msg ErrorMsg(std::string text, std::string target = "") {
  Msg m;
  m.T = "error";
  m.Error = std::move(text);
  m.Target = std::move(target);
  return m;
}

// Checks the hello's key and signature over the channel binding.
base::Status VerifyHello(const Msg& hello, base::ByteSpan binding) {
  if (hello.T != "hello") return Fail(refusal::kNotHello);
  if (hello.Version != kProtocolVersion) return Fail(refusal::kVersion);
  base::Bytes pub, sig;
  // An Ed25519 public key is 32 bytes and a signature 64; any other decoded length is refused
  // before verification.
  if (!base::Base64Decode(hello.Pub, pub) || pub.size() != 32) return Fail(refusal::kBadKey);
  if (!base::Base64Decode(hello.Sig, sig) || sig.size() != 64) {
    return Fail(refusal::kBadSignature);
  }
  // The signed bytes are the register context followed by the binding, so a signature made over
  // one session's binding fails to verify on another session.
  base::Bytes signed_bytes(kRegisterContext.begin(), kRegisterContext.end());
  signed_bytes.insert(signed_bytes.end(), binding.begin(), binding.end());
  crypto::Ed25519PublicKey key;
  crypto::Ed25519Signature signature;
  std::copy(pub.begin(), pub.end(), key.begin());
  std::copy(sig.begin(), sig.end(), signature.begin());
  if (!crypto::Ed25519Verify(key, signed_bytes, signature)) return Fail(refusal::kBadSignature);
  return {};
}

// `r`, but never tighter than `floor`.
Rate AtLeast(Rate r, Rate floor) {
  // For example, r {burst 2, per_minute 10} with floor {5, 6} gives {5, 10}.
  return {std::max(r.burst, floor.burst), std::max(r.per_minute, floor.per_minute)};
}

}  // namespace

Hub::Hub(Store& store, HubOptions options, std::function<Token()> new_token)
    : store_(store),
      options_(std::move(options)),
      sessions_(std::move(new_token), options_.sessions),
      connect_per_device_({options_.connect_burst, options_.connect_per_minute}),
      connect_per_address_(AtLeast(options_.connect_per_address,
                                   {options_.connect_burst, options_.connect_per_minute})),
      incoming_per_target_(AtLeast(options_.incoming_per_target,
                                   {options_.connect_burst, options_.connect_per_minute})),
      query_per_device_(options_.query_ids_per_device),
      query_per_address_(options_.query_ids_per_address),
      new_keys_per_address_(options_.new_keys_per_address),
      ends_per_device_(options_.ends_per_device) {}

std::string Hub::CleanName(std::string_view name) const {
  return base::CleanText(name, options_.max_name_bytes);
}

base::Result<std::string> Hub::Register(const std::shared_ptr<Peer>& peer, const Msg& hello,
                                        base::ByteSpan binding, const std::string& ip, Time now,
                                        int64_t now_unix) {
  if (auto st = VerifyHello(hello, binding); !st) return Fail(st.error());
  auto known = store_.IdOf(hello.Pub);
  if (!known) return Fail(refusal::kStore);
  // Only keys the store does not know yet spend the address's new-keys budget; known keys
  // reconnect without it.
  if (!*known && !new_keys_per_address_.Allow(ip, now)) return Fail(refusal::kNewKeysLimited);
  std::string name = CleanName(hello.Name);
  auto id = store_.Register(hello.Pub, name, now_unix);
  if (!id) return Fail(refusal::kStore);
  auto [it, inserted] = online_.try_emplace(*id);
  // An older live peer under the same ID is closed. Its later Unregister leaves the new entry
  // alone because Unregister compares peer pointers.
  if (!inserted && it->second.peer != peer) it->second.peer->Close();
  it->second = Device{peer, std::move(name), ip};
  Msg welcome;
  welcome.T = "welcome";
  welcome.ID = *id;
  // The update is offered only when the server has a hash, the device reported one, and the two
  // differ.
  if (!options_.update_hash.empty() && !hello.Hash.empty() &&
      hello.Hash != options_.update_hash) {
    welcome.Hash = options_.update_hash;
    welcome.Size = options_.update_size;
  }
  peer->Send(welcome);
  return *id;
}

void Hub::Unregister(const std::string& id, const Peer* peer) {
  auto it = online_.find(id);
  if (it != online_.end() && it->second.peer.get() == peer) online_.erase(it);
}

void Hub::OnMessage(const std::string& id, const Msg& m, Time now, int64_t now_unix) {
  auto it = online_.find(id);
  // Messages from an ID no longer in online_ are dropped silently.
  if (it == online_.end()) return;
  if (m.T == "connect") {
    OnConnect(it->second, id, m, now);
  } else if (m.T == "query") {
    OnQuery(it->second, id, m, now);
  } else if (m.T == "end") {
    OnEnd(id, m, now, now_unix);
  }
  // "ping" and unknown kinds need no answer.
}

// The limits come first, so that every request spends the requester's budget;
// the target's own budget is spent only on requests that would reach it.
void Hub::OnConnect(const Device& from, const std::string& id, const Msg& m, Time now) {
  const std::string target = proto::NormalizeID(m.Target);
  auto refuse = [&](const char* text) { from.peer->Send(ErrorMsg(text, m.Target)); };
  // The || stops at the first refusal, so a device already over its own limit spends none of its
  // address's budget.
  if (!connect_per_device_.Allow(id, now) || !connect_per_address_.Allow(from.ip, now)) {
    return refuse(refusal::kRateLimited);
  }
  if (target.size() < 6) return refuse(refusal::kInvalidId);
  if (target == id) return refuse(refusal::kSelf);
  auto it = online_.find(target);
  if (it == online_.end()) {
    auto known = store_.NameOf(target);
    // The store knowing a name means the device exists but is offline; no name, or a store error,
    // is reported as an unknown ID.
    return refuse(known && *known ? refusal::kOffline : refusal::kUnknownId);
  }
  if (!incoming_per_target_.Allow(target, now)) return refuse(refusal::kTargetBusy);
  // Both sides receive the same token in hex: the target gets "incoming" with the requester's ID
  // and name, and the requester gets "session" with the target's name.
  const Token token = sessions_.Issue(id, target, now);
  const std::string token_text = base::HexEncode(token);
  Msg incoming;
  incoming.T = "incoming";
  incoming.Token = token_text;
  incoming.From = id;
  incoming.Name = from.name;
  it->second.peer->Send(incoming);
  Msg session;
  session.T = "session";
  // The requester's Target is echoed as sent, not normalized, so it can match the reply to its
  // request.
  session.Target = m.Target;
  session.Token = token_text;
  session.Name = it->second.name;
  from.peer->Send(session);
}

// Only the online status of the IDs asked about, and the name of the first one
// when it is online: nothing about devices that are not.
void Hub::OnQuery(const Device& from, const std::string& id, const Msg& m, Time now) {
  Msg status;
  status.T = "status";
  // Each asked ID costs one unit, and an empty list still costs one; five IDs, for example, spend
  // 5 from both budgets.
  const double cost = static_cast<double>(std::max<size_t>(1, m.IDs.size()));
  // An oversized query is refused before any budget is spent.
  if (m.IDs.size() > options_.max_query_ids) {
    status.Error = refusal::kQueryTooLarge;
  } else if (!query_per_device_.Allow(id, now, cost) ||
             !query_per_address_.Allow(from.ip, now, cost)) {
    status.Error = refusal::kQueryRateLimited;
  } else {
    for (const std::string& raw : m.IDs) {
      const std::string asked = proto::NormalizeID(raw);
      if (online_.contains(asked)) status.Online.push_back(asked);
    }
    if (!m.IDs.empty()) {
      if (auto it = online_.find(proto::NormalizeID(m.IDs.front())); it != online_.end()) {
        status.Name = it->second.name;
      }
    }
  }
  from.peer->Send(status);
}

void Hub::OnEnd(const std::string& id, const Msg& m, Time now, int64_t now_unix) {
  base::Bytes raw;
  // A token that is not hex or not exactly the size of a Token is ignored without a reply.
  if (!base::HexDecode(m.Token, raw) || raw.size() != Token{}.size()) return;
  Token token;
  std::copy(raw.begin(), raw.end(), token.begin());
  // AcceptEnd runs first, so ends_per_device_ is spent only on ends the session table accepts. A
  // negative Seconds is recorded as 0, and the path is cleaned and cut to max_path_bytes.
  if (!sessions_.AcceptEnd(token, id, now) || !ends_per_device_.Allow(id, now)) return;
  (void)store_.RecordSession({base::HexEncode(token), id, std::max<int64_t>(0, m.Seconds),
                              base::CleanText(m.Path, options_.max_path_bytes), now_unix});
}

void Hub::OnRendezvous(base::ByteSpan datagram, const std::string& from, Time now) {
  auto d = ParseRendezvousDatagram(datagram);
  if (!d) return;
  const std::string token_text = base::HexEncode(d->token);
  // Each notice tells one side of a token the other side's public address and local addresses.
  for (PeerNotice& n : sessions_.RegisterUdp(d->token, d->role, {from, d->locals}, now)) {
    Msg peer;
    peer.T = "peer";
    peer.Token = token_text;
    peer.Public = std::move(n.other.public_addr);
    peer.Locals = std::move(n.other.locals);
    SendTo(n.to_id, peer);
  }
}

std::optional<std::string> Hub::AdmitRelay(const Token& token, uint8_t role, Time now) {
  const auto r = RoleFromByte(role);
  // An unknown role byte returns nullopt without touching the session table.
  if (!r) return std::nullopt;
  return sessions_.AdmitRelay(token, *r, now);
}

void Hub::Housekeeping(Time now) {
  sessions_.Expire(now);
  for (RateLimiter* l : {&connect_per_device_, &connect_per_address_, &incoming_per_target_,
                         &query_per_device_, &query_per_address_, &new_keys_per_address_,
                         &ends_per_device_}) {
    l->Prune(now);
  }
}

void Hub::SendTo(const std::string& id, const Msg& m) {
  // A message for an ID that is not online is dropped.
  if (auto it = online_.find(id); it != online_.end()) it->second.peer->Send(m);
}

}  // namespace quillmoor::server
