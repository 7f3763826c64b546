#include "server/hub.h"

#include "crypto/ed25519.h"
#include "proto/device_id.h"
#include "server/rendezvous_datagram.h"

namespace quillmoor::server {
namespace {

using base::Fail;
using proto::Msg;

constexpr int64_t kProtocolVersion = 2;
constexpr std::string_view kRegisterContext = "quillmoor-register|";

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
  if (!base::Base64Decode(hello.Pub, pub) || pub.size() != 32) return Fail(refusal::kBadKey);
  if (!base::Base64Decode(hello.Sig, sig) || sig.size() != 64) {
    return Fail(refusal::kBadSignature);
  }
  base::Bytes signed_bytes(kRegisterContext.begin(), kRegisterContext.end());
  signed_bytes.insert(signed_bytes.end(), binding.begin(), binding.end());
  crypto::Ed25519PublicKey key;
  crypto::Ed25519Signature signature;
  std::copy(pub.begin(), pub.end(), key.begin());
  std::copy(sig.begin(), sig.end(), signature.begin());
  if (!crypto::Ed25519Verify(key, signed_bytes, signature)) return Fail(refusal::kBadSignature);
  return {};
}

}  // namespace

Hub::Hub(Store& store, HubOptions options, std::function<Token()> new_token)
    : store_(store),
      options_(std::move(options)),
      sessions_(std::move(new_token), options_.token_lifetime),
      connect_limiter_(options_.connect_burst, options_.connect_per_minute) {}

base::Result<std::string> Hub::Register(const std::shared_ptr<Peer>& peer, const Msg& hello,
                                        base::ByteSpan binding, Time, int64_t now_unix) {
  if (auto st = VerifyHello(hello, binding); !st) return Fail(st.error());
  auto id = store_.Register(hello.Pub, hello.Name, now_unix);
  if (!id) return Fail(refusal::kStore);
  auto [it, inserted] = online_.try_emplace(*id);
  if (!inserted && it->second.peer != peer) it->second.peer->Close();
  it->second = Device{peer, hello.Name};
  Msg welcome;
  welcome.T = "welcome";
  welcome.ID = *id;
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
  if (m.T == "connect") {
    OnConnect(id, m, now);
  } else if (m.T == "query") {
    OnQuery(id, m);
  } else if (m.T == "end") {
    OnEnd(id, m, now_unix);
  }
  // "ping" and unknown kinds need no answer.
}

void Hub::OnConnect(const std::string& id, const Msg& m, Time now) {
  const std::string target = proto::NormalizeID(m.Target);
  auto refuse = [&](const char* text) { SendTo(id, ErrorMsg(text, m.Target)); };
  if (!connect_limiter_.Allow(id, now)) return refuse(refusal::kRateLimited);
  if (target.size() < 6) return refuse(refusal::kInvalidId);
  if (target == id) return refuse(refusal::kSelf);
  auto it = online_.find(target);
  if (it == online_.end()) {
    auto known = store_.NameOf(target);
    return refuse(known && *known ? refusal::kOffline : refusal::kUnknownId);
  }
  const Token token = sessions_.Issue(id, target, now);
  const std::string token_text = base::HexEncode(token);
  Msg incoming;
  incoming.T = "incoming";
  incoming.Token = token_text;
  incoming.From = id;
  incoming.Name = NameOf(id);
  it->second.peer->Send(incoming);
  Msg session;
  session.T = "session";
  session.Target = m.Target;
  session.Token = token_text;
  session.Name = it->second.name;
  SendTo(id, session);
}

void Hub::OnQuery(const std::string& id, const Msg& m) {
  Msg status;
  status.T = "status";
  if (m.IDs.size() > options_.max_query_ids) {
    status.Error = refusal::kQueryTooLarge;
    return SendTo(id, status);
  }
  for (const std::string& raw : m.IDs) {
    const std::string asked = proto::NormalizeID(raw);
    if (online_.contains(asked)) status.Online.push_back(asked);
  }
  if (!m.IDs.empty()) status.Name = NameOf(proto::NormalizeID(m.IDs.front()));
  SendTo(id, status);
}

void Hub::OnEnd(const std::string& id, const Msg& m, int64_t now_unix) {
  (void)store_.RecordSession({m.Token, id, m.Seconds, m.Path, now_unix});
}

void Hub::OnRendezvous(base::ByteSpan datagram, const std::string& from, Time now) {
  auto d = ParseRendezvousDatagram(datagram);
  if (!d) return;
  const std::string token_text = base::HexEncode(d->token);
  for (PeerNotice& n : sessions_.RegisterUdp(d->token, d->role, {from, d->locals}, now)) {
    Msg peer;
    peer.T = "peer";
    peer.Token = token_text;
    peer.Public = std::move(n.other.public_addr);
    peer.Locals = std::move(n.other.locals);
    SendTo(n.to_id, peer);
  }
}

bool Hub::AdmitRelay(const Token& token, uint8_t role, Time now) {
  const auto r = RoleFromByte(role);
  return r && sessions_.AdmitRelay(token, *r, now);
}

void Hub::Housekeeping(Time now) {
  sessions_.Expire(now);
  connect_limiter_.Prune(now);
}

void Hub::SendTo(const std::string& id, const Msg& m) {
  if (auto it = online_.find(id); it != online_.end()) it->second.peer->Send(m);
}

std::string Hub::NameOf(const std::string& id) {
  if (auto it = online_.find(id); it != online_.end()) return it->second.name;
  auto known = store_.NameOf(id);
  return known && *known ? **known : std::string();
}

}  // namespace quillmoor::server
