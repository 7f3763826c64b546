#include "client/p2p.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "kcp/conn.h"
#include "proto/local_ipv4s.h"

namespace quillmoor::client {
namespace {

using base::Fail;
using base::NetAddr;

constexpr size_t kHeaderSize = 22;
constexpr size_t kListenBuffer = 2048;
constexpr size_t kMinKcpSegment = 24;
constexpr uint32_t kMagicLE = 0x3150444D;  // "MDP1" read little-endian

uint8_t PeerRole(uint8_t own) { return own == kRoleHost ? kRoleViewer : kRoleHost; }

// The first sender that proved the path, handed from the listening thread to the
// punching loop, which wakes at once.
using Recorded = base::Chan<NetAddr>;

// Answers the peer's probes and records the first sender that proves the path,
// then ends: whatever arrives after that stays in the socket for the datagram
// connection, so an early KCP segment of a peer that is ahead is not lost. Also
// ends when a read fails (the deadline set to stop it).
void Listen(base::UdpSocket& sock, const Token& token, uint8_t role, Recorded& recorded) {
  uint8_t buf[kListenBuffer];
  const uint32_t conv = ConvFor(token);
  const base::Bytes answer = UdpPacket(DatagramKind::kProbeAnswer, token, role);
  for (;;) {
    NetAddr from;
    auto n = sock.ReadFrom(buf, &from);
    if (!n) {
      if (n.error().Is(base::ErrDatagramTooLarge)) continue;
      return;
    }
    const base::ByteSpan d(buf, *n);
    if (FromPeer(d, DatagramKind::kProbe, token, role)) {
      (void)sock.WriteTo(answer, from);
    } else if (!FromPeer(d, DatagramKind::kProbeAnswer, token, role) &&
               (d.size() < kMinKcpSegment || base::LoadLE32(d.data()) != conv)) {
      continue;
    }
    (void)recorded.TrySend(from);
    return;
  }
}

// Step 5: the rendezvous datagram every 250 ms until the "peer" message arrives.
base::Result<proto::Msg> Rendezvous(base::UdpSocket& sock, const NetAddr& server,
                                    base::Chan<proto::Msg>& waiter, const base::Bytes& datagram,
                                    const base::ContextPtr& ctx, const P2POptions& o) {
  const auto give_up = base::After(o.rendezvous_limit);
  for (;;) {
    (void)sock.WriteTo(datagram, server);
    const auto next = std::min(give_up, base::After(o.rendezvous_every));
    auto m = waiter.Recv(next, ctx.get());
    if (m) return m;
    if (ctx->Done()) return Fail(ctx->Err().error());
    if (base::Now() >= give_up) return Fail("p2p: sem resposta de rendezvous");
  }
}

// Step 8: probes to every candidate every 40 ms until a peer datagram is recorded.
std::optional<NetAddr> Punch(base::UdpSocket& sock, const std::vector<NetAddr>& candidates,
                             const base::Bytes& probe, Recorded& recorded,
                             const base::ContextPtr& ctx, const P2POptions& o) {
  const auto give_up = base::After(o.punch_limit);
  while (!ctx->Done() && base::Now() < give_up) {
    for (const NetAddr& c : candidates) (void)sock.WriteTo(probe, c);
    if (auto r = recorded.Recv(std::min(give_up, base::After(o.probe_every)), ctx.get())) return *r;
  }
  return std::nullopt;
}

std::string Label(const proto::Msg& peer, const NetAddr& reached) {
  auto pub = base::ResolveUdpAddr(peer.Public);
  return !pub || pub->ip == reached.ip ? kPathP2P : kPathLan;
}

kcp::Options KcpOptions(base::UdpSocket* sock, const Token& token, uint8_t role) {
  kcp::Options o;
  o.CloseMsg = UdpPacket(DatagramKind::kClose, token, role);
  o.IsClose = [token, role](base::ByteSpan d) { return FromPeer(d, DatagramKind::kClose, token, role); };
  o.Filter = [sock, token, role, answer = UdpPacket(DatagramKind::kProbeAnswer, token, role)](
                 base::ByteSpan d, const NetAddr& from) {
    if (d.size() < 4 || std::memcmp(d.data(), "MDP1", 4) != 0) return false;
    if (FromPeer(d, DatagramKind::kProbe, token, role)) (void)sock->WriteTo(answer, from);
    return true;
  };
  return o;
}

}  // namespace

base::Result<Token> DecodeToken(std::string_view text) {
  base::Bytes b;
  if (text.size() != 32 || !base::HexDecode(text, b)) return Fail("token inválido");
  Token t{};
  std::copy_n(b.begin(), t.size(), t.begin());
  return t;
}

base::Bytes UdpPacket(DatagramKind kind, const Token& token, uint8_t role) {
  base::Bytes d(kHeaderSize);
  std::memcpy(d.data(), "MDP1", 4);
  d[4] = static_cast<uint8_t>(kind);
  std::memcpy(d.data() + 5, token.data(), token.size());
  d[21] = role;
  return d;
}

base::Bytes RendezvousDatagram(const Token& token, uint8_t role,
                               const std::vector<std::string>& locals) {
  base::Bytes d = UdpPacket(DatagramKind::kRendezvous, token, role);
  const std::string json = locals.empty() ? "null" : nlohmann::json(locals).dump();
  d.insert(d.end(), json.begin(), json.end());
  return d;
}

bool FromPeer(base::ByteSpan d, DatagramKind kind, const Token& token, uint8_t own_role) {
  return d.size() > 21 && std::memcmp(d.data(), "MDP1", 4) == 0 &&
         d[4] == static_cast<uint8_t>(kind) && std::memcmp(d.data() + 5, token.data(), 16) == 0 &&
         d[21] == PeerRole(own_role);
}

uint32_t ConvFor(const Token& token) {
  const uint32_t conv = base::LoadLE32(token.data());
  return conv == kMagicLE ? conv ^ 1 : conv;
}

std::vector<NetAddr> Candidates(const proto::Msg& peer) {
  std::vector<NetAddr> out;
  std::set<std::string> seen;
  auto add = [&](const std::string& text) {
    if (text.empty() || !seen.insert(text).second) return;
    if (auto a = base::ResolveUdpAddr(text)) out.push_back(*a);
  };
  add(peer.Public);
  for (const auto& l : peer.Locals) add(l);
  return out;
}

base::Result<DirectPath> P2P(Client& client, const base::ContextPtr& ctx, const std::string& token_text,
                             uint8_t role, const P2POptions& o) {
  auto token = DecodeToken(token_text);
  if (!token) return Fail(token.error());
  auto server = base::ResolveUdpAddr(client.ServerAddr);
  if (!server) return Fail(server.error());
  auto sock = base::UdpSocket::Bind("0.0.0.0:0");
  if (!sock) return Fail(sock.error());
  auto waiter = client.RegisterWaiter(token_text);
  struct Cleanup {
    Client& c;
    const std::string& t;
    ~Cleanup() { c.DropWaiter(t); }
  } cleanup{client, token_text};

  std::vector<std::string> locals;
  const std::string port = std::to_string((*sock)->LocalAddr().port);
  for (const auto& ip : proto::LocalIPv4s()) locals.push_back(ip + ":" + port);
  auto peer = Rendezvous(**sock, *server, *waiter, RendezvousDatagram(*token, role, locals), ctx, o);
  if (!peer) return Fail(peer.error());
  if (o.on_step) o.on_step(SetupStep::kPeerFound);
  const auto candidates = Candidates(*peer);
  if (candidates.empty()) return Fail("p2p: sem endereços do outro lado");

  Recorded recorded(1);
  std::jthread listener([&] { Listen(**sock, *token, role, recorded); });
  const auto reached =
      Punch(**sock, candidates, UdpPacket(DatagramKind::kProbe, *token, role), recorded, ctx, o);
  if (reached) {
    for (int i = 0; i < 3; ++i) {
      (void)(*sock)->WriteTo(UdpPacket(DatagramKind::kProbe, *token, role), *reached);
      (void)(*sock)->WriteTo(UdpPacket(DatagramKind::kProbeAnswer, *token, role), *reached);
    }
  }
  (*sock)->SetReadDeadline(base::Now());
  listener.join();
  (*sock)->SetReadDeadline(base::kNoDeadline);
  if (!reached) return Fail("p2p: perfuração de NAT falhou");
  if (o.on_step) o.on_step(SetupStep::kPunched);

  base::UdpSocket* raw = sock->get();
  auto conn = kcp::NewConn(std::move(*sock), *reached, ConvFor(*token), KcpOptions(raw, *token, role));
  if (!conn) return Fail(conn.error());
  return DirectPath{std::move(*conn), Label(*peer, *reached)};
}

}  // namespace quillmoor::client
