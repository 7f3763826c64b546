/*
 * Sets up a direct UDP path between host and viewer for one session token, then turns it into a
 * KCP datagram connection. DirectAttempt binds a socket and registers a waiter on the client for
 * the token. It then sends rendezvous datagrams carrying its local addresses to the server until
 * the server's peer message arrives. Connect probes the peer's candidate addresses until one
 * proves the path, then hands the socket to the KCP connection. Every control datagram shares a
 * 22-byte header, and FromPeer accepts only the opposite role with the same token. P2P runs Open,
 * AwaitPeer and Connect in that order.
 */
#include "client/p2p.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "kcp/conn.h"
#include "proto/local_ipv4s.h"

namespace quillmoor::client {
namespace {

using base::Fail;
using base::NetAddr;

// Header layout: four magic bytes, the kind at offset 4, the 16 token bytes at 5..20 and the
// sender's role at 21.
constexpr size_t kHeaderSize = 22;
constexpr size_t kListenBuffer = 2048;
constexpr size_t kMinKcpSegment = 24;
constexpr uint32_t kMagicLE = 0x3150444D;  // "MDP1" read little-endian

uint8_t PeerRole(uint8_t own) { return own == kRoleHost ? kRoleViewer : kRoleHost; }

// True when `d` proves the path: the peer's probe or probe answer, or a KCP
// segment of the session (a peer that has moved on to the datagram connection).
bool ProvesPath(base::ByteSpan d, const Token& token, uint8_t role, uint32_t conv) {
  // A datagram at least kMinKcpSegment long whose first four bytes equal the session's conv counts
  // as proof, because the peer has already reached the path and moved on to KCP.
  return FromPeer(d, DatagramKind::kProbe, token, role) ||
         FromPeer(d, DatagramKind::kProbeAnswer, token, role) ||
         (d.size() >= kMinKcpSegment && base::LoadLE32(d.data()) == conv);
}

// Steps 7 and 8 on one thread: probes to every candidate every probe_every and,
// between the rounds, the socket's datagrams: the peer's probes are answered, and
// the first sender that proves the path ends the punching. Whatever arrives after
// it stays in the socket for the datagram connection, so an early KCP segment of
// a peer that is ahead is not lost.
std::optional<NetAddr> Punch(base::UdpSocket& sock, const std::vector<NetAddr>& candidates,
                             const Token& token, uint8_t role, const base::ContextPtr& ctx,
                             const P2POptions& o) {
  const base::Bytes probe = UdpPacket(DatagramKind::kProbe, token, role);
  const base::Bytes answer = UdpPacket(DatagramKind::kProbeAnswer, token, role);
  const uint32_t conv = ConvFor(token);
  const auto give_up = base::After(o.punch_limit);
  auto next_round = base::Now();
  uint8_t buf[kListenBuffer];
  std::optional<NetAddr> reached;
  // Ends on the first proving sender, on cancellation or at punch_limit; each round probes every
  // candidate again, so a lost probe is retried after probe_every.
  while (!reached && !ctx->Done() && base::Now() < give_up) {
    if (base::Now() >= next_round) {
      for (const NetAddr& c : candidates) (void)sock.WriteTo(probe, c);
      next_round = base::After(o.probe_every);
    }
    // Reading only until the next round or the give-up time keeps the probe rounds on schedule
    // while still waiting for replies.
    const auto wake = std::min(next_round, give_up);
    sock.SetReadDeadline(wake);
    NetAddr from;
    auto n = sock.ReadFrom(buf, &from);
    if (!n) {
      // A failed read that did not wait (an ICMP error report, say) must not spin.
      if (!n.error().Is(base::ErrTimeout)) ctx->Wait(wake);
      continue;
    }
    const base::ByteSpan d(buf, *n);
    // Probes are answered before the proof check, so the peer also gets proof of this path even
    // though this side may stop on the same datagram.
    if (FromPeer(d, DatagramKind::kProbe, token, role)) (void)sock.WriteTo(answer, from);
    if (ProvesPath(d, token, role, conv)) reached = from;
  }
  // Clears the short deadline so the KCP connection that takes over this socket does not inherit
  // it.
  sock.SetReadDeadline(base::kNoDeadline);
  return reached;
}

std::string Label(const proto::Msg& peer, const NetAddr& reached) {
  auto pub = base::ResolveUdpAddr(peer.Public);
  // An unresolvable public address, or one whose IP matches the reached IP, gives kPathP2P;
  // otherwise the peer was reached on another IP, such as one of its locals, and the path is
  // labeled kPathLan.
  return !pub || pub->ip == reached.ip ? kPathP2P : kPathLan;
}

kcp::Options KcpOptions(base::UdpSocket* sock, const Token& token, uint8_t role) {
  kcp::Options o;
  o.CloseMsg = UdpPacket(DatagramKind::kClose, token, role);
  o.IsClose = [token, role](base::ByteSpan d) { return FromPeer(d, DatagramKind::kClose, token, role); };
  // The filter claims every datagram that starts with the header magic, answering late probes on
  // the way. This is why ConvFor keeps the conv from ever matching the magic.
  o.Filter = [sock, token, role, answer = UdpPacket(DatagramKind::kProbeAnswer, token, role)](
                 base::ByteSpan d, const NetAddr& from) {
    if (d.size() < 4 || std::memcmp(d.data(), "MDP1", 4) != 0) return false;
    if (FromPeer(d, DatagramKind::kProbe, token, role)) (void)sock->WriteTo(answer, from);
    return true;
  };
  return o;
}

}  // namespace

const base::Error ErrNoRendezvous = base::Error::Fixed("p2p: sem resposta de rendezvous");

base::Result<Token> DecodeToken(std::string_view text) {
  base::Bytes b;
  // Needs exactly 32 hex characters, giving 16 bytes. "abc" fails on length, and 32 characters
  // that include a 'g' fail in HexDecode; both return the same error text.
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
  // With no local addresses the payload after the 22-byte header is the literal null; otherwise it
  // is a JSON array of "ip:port" strings.
  const std::string json = locals.empty() ? "null" : nlohmann::json(locals).dump();
  d.insert(d.end(), json.begin(), json.end());
  return d;
}

bool FromPeer(base::ByteSpan d, DatagramKind kind, const Token& token, uint8_t own_role) {
  // A datagram shorter than 22 bytes is rejected. The role byte must be the opposite of own_role,
  // so a datagram echoed back with this side's own role never counts.
  return d.size() > 21 && std::memcmp(d.data(), "MDP1", 4) == 0 &&
         d[4] == static_cast<uint8_t>(kind) && std::memcmp(d.data() + 5, token.data(), 16) == 0 &&
         d[21] == PeerRole(own_role);
}

uint32_t ConvFor(const Token& token) {
  const uint32_t conv = base::LoadLE32(token.data());
  // If the token's first four bytes read as the header magic, the low bit is flipped. KCP
  // segments, which start with the conv, therefore never look like control datagrams to the
  // filter.
  return conv == kMagicLE ? conv ^ 1 : conv;
}

std::vector<NetAddr> Candidates(const proto::Msg& peer) {
  std::vector<NetAddr> out;
  std::set<std::string> seen;
  // Deduplicates by exact text and skips empty or unresolvable entries; the public address goes
  // first. For example, Public A with Locals {B, A, bad, ""} yields [A, B].
  auto add = [&](const std::string& text) {
    if (text.empty() || !seen.insert(text).second) return;
    if (auto a = base::ResolveUdpAddr(text)) out.push_back(*a);
  };
  add(peer.Public);
  for (const auto& l : peer.Locals) add(l);
  return out;
}

DirectAttempt::DirectAttempt(Client& client, std::string token_text, const Token& token,
                             uint8_t role, NetAddr server, std::unique_ptr<base::UdpSocket> sock)
    : client_(client),
      token_text_(std::move(token_text)),
      token_(token),
      role_(role),
      server_(server),
      sock_(std::move(sock)),
      waiter_(client.RegisterWaiter(token_text_)) {
  std::vector<std::string> locals;
  const std::string port = std::to_string(sock_->LocalAddr().port);
  // Each local IPv4 address is paired with this socket's own port, so the peer can try this host
  // on its LAN directly.
  for (const auto& ip : proto::LocalIPv4s()) locals.push_back(ip + ":" + port);
  rendezvous_ = RendezvousDatagram(token_, role_, locals);
}

DirectAttempt::~DirectAttempt() { client_.DropWaiter(token_text_); }

base::Result<std::unique_ptr<DirectAttempt>> DirectAttempt::Open(Client& client,
                                                                 const std::string& token_text,
                                                                 uint8_t role) {
  auto token = DecodeToken(token_text);
  if (!token) return Fail(token.error());
  auto server = base::ResolveUdpAddr(client.ServerAddr);
  if (!server) return Fail(server.error());
  auto sock = base::UdpSocket::Bind("0.0.0.0:0");
  if (!sock) return Fail(sock.error());
  return std::unique_ptr<DirectAttempt>(
      new DirectAttempt(client, token_text, *token, role, *server, std::move(*sock)));
}

// Step 5: the rendezvous datagram every rendezvous_every until the "peer" message.
base::Result<proto::Msg> DirectAttempt::AwaitPeer(const base::ContextPtr& ctx, base::TimePoint until,
                                                  const P2POptions& o) {
  for (;;) {
    if (base::Now() >= next_rendezvous_) {
      (void)sock_->WriteTo(rendezvous_, server_);
      next_rendezvous_ = base::After(o.rendezvous_every);
    }
    // The wait is cut at the next resend time, so the rendezvous datagram is repeated while
    // waiting; a cancelled context or the until deadline ends the loop with an error.
    if (auto m = waiter_->Recv(std::min(until, next_rendezvous_), ctx.get())) return m;
    if (ctx->Done()) return Fail(ctx->Err().error());
    if (base::Now() >= until) return Fail(ErrNoRendezvous);
  }
}

// Steps 6 to 12.
base::Result<DirectPath> DirectAttempt::Connect(const proto::Msg& peer, const base::ContextPtr& ctx,
                                                const P2POptions& o) {
  if (o.on_step) o.on_step(SetupStep::kPeerFound);
  const auto candidates = Candidates(peer);
  if (candidates.empty()) return Fail("p2p: sem endereços do outro lado");
  const auto reached = Punch(*sock_, candidates, token_, role_, ctx, o);
  if (!reached) return Fail("p2p: perfuração de NAT falhou");
  // Three extra probe and answer pairs go to the reached address, so a peer still punching gets
  // proof even if some datagrams are lost.
  for (int i = 0; i < 3; ++i) {
    (void)sock_->WriteTo(UdpPacket(DatagramKind::kProbe, token_, role_), *reached);
    (void)sock_->WriteTo(UdpPacket(DatagramKind::kProbeAnswer, token_, role_), *reached);
  }
  if (o.on_step) o.on_step(SetupStep::kPunched);
  // named is false when the reply came from an address and port the peer never listed, for example
  // one remapped by a NAT.
  const bool named = std::any_of(candidates.begin(), candidates.end(), [&](const NetAddr& c) {
    return c.ip == reached->ip && c.port == reached->port;
  });
  // sock_ is moved into the connection on the next line, so the raw pointer is taken first for the
  // filter's probe answers.
  base::UdpSocket* raw = sock_.get();
  auto conn = kcp::NewConn(std::move(sock_), *reached, ConvFor(token_), KcpOptions(raw, token_, role_));
  if (!conn) return Fail(conn.error());
  return DirectPath{std::move(*conn), Label(peer, *reached), named};
}

base::Result<DirectPath> P2P(Client& client, const base::ContextPtr& ctx, const std::string& token,
                             uint8_t role, const P2POptions& o) {
  auto attempt = DirectAttempt::Open(client, token, role);
  if (!attempt) return Fail(attempt.error());
  // The rendezvous wait is bounded by rendezvous_limit from now; punching is bounded separately by
  // punch_limit inside Connect.
  auto peer = (*attempt)->AwaitPeer(ctx, base::After(o.rendezvous_limit), o);
  if (!peer) return Fail(peer.error());
  return (*attempt)->Connect(*peer, ctx, o);
}

}  // namespace quillmoor::client
