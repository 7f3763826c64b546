/*
 * Runs the server's network side on one io_context: Listen binds a TCP acceptor and a UDP socket
 * to one port, and Start spawns the accept, UDP, housekeeping and store-flush loops that wait on
 * them. Each accepted connection first gets an Admission ticket, then must send its kind byte and
 * finish its handshake or relay join before one deadline. It then becomes a ControlConn, an update
 * transfer or a relay pipe. Every coroutine keeps the shared Core alive through KeepCore, and its
 * exceptions end in Spawn's handler. Shutdown sets stopping, closes the sockets, cancels the
 * timers so the loops leave, and flushes the store.
 */
#include "server/server.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <malloc.h>
#include <sys/socket.h>

#include <fstream>

#include "crypto/random.h"
#include "server/control_conn.h"
#include "server/server_core.h"

namespace quillmoor::server {
namespace {

using asio::ip::tcp;
using asio::ip::udp;
// Makes an awaited operation yield (error_code, result) instead of throwing, so the loops can tell
// cancellation from a failure they retry.
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);
constexpr auto kHousekeepingEvery = std::chrono::seconds(10);
constexpr size_t kMaxDatagram = 2048;
constexpr size_t kUpdateChunk = 64 * 1024;
constexpr const char* kUpdateUnavailable = "atualização indisponível";

Token RandomToken() {
  Token t;
  if (!crypto::RandomBytes(t)) std::abort();  // no secure randomness: nothing is safe
  return t;
}

std::string EndpointText(const tcp::endpoint& e) {
  return e.address().to_string() + ":" + std::to_string(e.port());
}

base::Result<tcp::endpoint> ParseListen(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return base::Fail("endereço inválido: " + text);
  std::string host = text.substr(0, colon);
  if (host.empty()) host = "0.0.0.0";
  std::error_code ec;
  const auto addr = asio::ip::make_address(host, ec);
  unsigned long port = 0;
  try {
    port = std::stoul(text.substr(colon + 1));
  } catch (...) {
    // A port that is not a number is set out of range, so the single check below rejects both a
    // bad host and a bad port.
    port = 70000;
  }
  if (ec || port > 65535) return base::Fail("endereço inválido: " + text);
  return tcp::endpoint(addr, static_cast<uint16_t>(port));
}

secure::Config ServerConfig(const Server::Core& core, std::string_view label) {
  secure::Config cfg;
  cfg.Label = std::string(label);
  cfg.Identity = core.options.identity;
  return cfg;
}

// The request must arrive within hello_timeout. The whole transfer is bounded by update_timeout,
// counted from before that read.
asio::awaitable<void> ServeUpdate(Server::Core& core, tcp::socket sock, SecureSession session) {
  const auto deadline = SteadyClock::now() + core.options.update_timeout;
  auto request = co_await session.ReadMsg(sock, SteadyClock::now() + core.options.hello_timeout);
  if (!request) co_return;
  const auto& update = core.options.update;
  proto::Msg reply;
  // The same error reply covers a request of another type, a server with no update, and a hash
  // that does not match the offered file.
  if (request->T != "update" || !update || request->Hash != update->hash) {
    reply.T = "error";
    reply.Error = kUpdateUnavailable;
    co_await session.WriteMsg(sock, reply, deadline);
    co_return;
  }
  std::ifstream file(update->path, std::ios::binary);
  if (!file) {
    core.Log("arquivo de atualização sumiu: " + update->path);
    co_return;
  }
  // The header message announces Size. The file then follows as raw sealed bytes rather than
  // message frames, so the client reads exactly Size bytes after it.
  reply.T = "update";
  reply.Hash = update->hash;
  reply.Size = update->size;
  if (!co_await session.WriteMsg(sock, reply, deadline)) co_return;
  base::Bytes chunk(kUpdateChunk);
  int64_t left = update->size;
  // Each pass reads at most 64 KiB. A 200,000-byte file goes out as three chunks of 65,536 bytes
  // and one of 3,392.
  while (left > 0) {
    file.read(reinterpret_cast<char*>(chunk.data()),
              static_cast<std::streamsize>(std::min<int64_t>(left, kUpdateChunk)));
    const auto n = file.gcount();
    if (n <= 0) co_return;  // the file shrank: the client sees a short stream
    if (!co_await session.Write(sock, base::ByteSpan(chunk).first(static_cast<size_t>(n)), deadline)) {
      co_return;
    }
    left -= n;
  }
  core.Log("atualização enviada");
}

asio::awaitable<void> ServeRelay(Server::Core& core, tcp::socket sock, std::string ip,
                                 Admission::Ticket ticket, SteadyClock::time_point deadline) {
  // The join is a 16-byte token followed by one role byte.
  uint8_t join[17];
  if (co_await ReadExact(sock, join, deadline)) co_return;
  // Checked only once the whole join has arrived; a false result ends the connection before the
  // token is looked up.
  if (!ticket.Authenticated()) co_return;
  Token token;
  std::copy_n(join, token.size(), token.begin());
  const auto device = core.hub.AdmitRelay(token, join[16], SteadyClock::now());
  if (!device) {
    core.Log("relay recusado " + TokenTag(token));
    co_return;
  }
  // Bundles the admission ticket and the relay count in one shared object handed to the relay hub.
  // Both are then held exactly as long as that relay side is, so a side that closes while waiting
  // frees its place at once.
  struct Held {
    Held(Server::Core& core, Admission::Ticket t, const std::string& device, const std::string& ip)
        : ticket(std::move(t)), count(core, device, ip) {}
    Admission::Ticket ticket;
    RelayCount count;
  };
  auto held = std::make_shared<Held>(core, std::move(ticket), *device, ip);
  // RelayCount counts itself even when refused. Returning here releases `held`, and its destructor
  // gives the count back.
  if (!held->count.ok()) {
    core.refusals.Note(ip, "pipes de relay demais do dispositivo ou do endereço");
    co_return;
  }
  core.Log("relay " + std::string(1, static_cast<char>(join[16])) + " " + TokenTag(token));
  co_await core.relays.Join(std::move(sock), token, static_cast<Role>(join[16]), held);
}

asio::awaitable<void> ServeSecure(Server::Core& core, tcp::socket sock, char kind,
                                  std::string remote, std::string ip, Admission::Ticket ticket,
                                  SteadyClock::time_point deadline) {
  // The kind byte picks the handshake label, so a control session and an update session cannot be
  // mistaken for each other.
  auto session = co_await SecureSession::Accept(
      sock, ServerConfig(core, kind == 'C' ? secure::kLabelControl : secure::kLabelUpdate),
      deadline);
  if (!session || !ticket.Authenticated()) co_return;
  // Applied after the handshake and before any message is read. From then on frames are capped at
  // max_frame and their partial bytes count against the server-wide frame budget.
  session->Limit(core.options.max_frame, &core.frame_budget);
  if (kind == 'U') co_return co_await ServeUpdate(core, std::move(sock), std::move(*session));
  auto conn = std::make_shared<ControlConn>(core, std::move(sock), std::move(*session), remote, ip);
  co_await conn->Run();
}

const char* RefusalText(Admission::Refusal r) {
  switch (r) {
    case Admission::Refusal::kAddressFull: return "conexões demais deste endereço";
    case Admission::Refusal::kAddressHandshakes: return "conexões sem autenticação demais deste endereço";
    case Admission::Refusal::kServerFull: return "conexões sem autenticação demais no servidor";
    case Admission::Refusal::kNone: break;
  }
  // Reached only for kNone, which has no text.
  return "";
}

// The kind byte and then the handshake or relay join must all arrive before one
// deadline, shorter while many connections are still unproven.
asio::awaitable<void> ServeConnection(Server::Core& core, tcp::socket sock) {
  std::error_code ec;
  const auto peer = sock.remote_endpoint(ec);
  if (ec) co_return;
  const std::string ip = peer.address().to_string();
  // Sampled before Admit, so this connection's own slot does not count toward the pressure it is
  // judged by.
  const bool pressed = core.admission.UnderPressure();
  Admission::Refusal refusal;
  const int fd = sock.native_handle();
  Admission::Ticket ticket = core.admission.Admit(
      ip, [fd] { ::shutdown(fd, SHUT_RDWR); }, &refusal);  // wakes its reads; closed by its owner
  if (!ticket) {
    core.refusals.Note(ip, RefusalText(refusal));
    co_return;
  }
  const auto now = SteadyClock::now();
  // One deadline covers the kind byte and the whole handshake: 15 s by default, or 3 s while
  // pressed.
  const auto limit = pressed ? core.options.handshake_timeout_under_pressure : core.options.first_byte_timeout;
  sock.set_option(tcp::no_delay(true), ec);
  uint8_t kind = 0;
  if (co_await ReadExact(sock, {&kind, 1}, now + limit)) co_return;
  switch (kind) {
    case 'C':
    case 'U':
      co_await ServeSecure(core, std::move(sock), static_cast<char>(kind), EndpointText(peer), ip,
                           std::move(ticket), now + limit);
      break;
    case 'R':
      co_await ServeRelay(core, std::move(sock), ip, std::move(ticket),
                          now + std::min(limit, core.options.relay_join_timeout));
      break;
    default:
      break;  // unknown kind: close
  }
}

// Holds the core alive while `a` runs. Coroutine frames are destroyed with the
// io_context, which may be after the Server: whatever they touch must outlive them.
asio::awaitable<void> KeepCore(std::shared_ptr<Server::Core> core, asio::awaitable<void> a) {
  co_await std::move(a);
  // Counted only when `a` returns without throwing. TrimMemory uses the count to decide whether to
  // run.
  ++core->closed_since_trim;
}

// Keeps any fault of one connection (bad_alloc included) inside it.
void Spawn(Server::Core& core, asio::awaitable<void> a) {
  // The completion handler receives any exception that leaves the coroutine and logs its text, so
  // the fault ends only that connection.
  asio::co_spawn(core.io, KeepCore(core.shared_from_this(), std::move(a)), [&core](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      core.Log(std::string("falha numa conexão: ") + ex.what());
    }
  });
}

asio::awaitable<void> AcceptLoop(Server::Core& core) {
  while (!core.stopping) {
    auto [ec, sock] = co_await core.acceptor.async_accept(kNoThrow);
    if (ec) {
      // Shutdown closes the acceptor, which ends the wait with an error; that error and stopping
      // end the loop.
      if (core.stopping || ec == asio::error::operation_aborted) co_return;
      continue;  // e.g. EMFILE: try again on the next connection
    }
    Spawn(core, ServeConnection(core, std::move(sock)));
  }
}

asio::awaitable<void> UdpLoop(Server::Core& core) {
  std::array<uint8_t, kMaxDatagram> buf;
  udp::endpoint from;
  while (!core.stopping) {
    auto [ec, n] = co_await core.udp.async_receive_from(asio::buffer(buf), from, kNoThrow);
    if (ec) {
      if (core.stopping || ec == asio::error::operation_aborted) co_return;
      continue;
    }
    // The sender is passed as "address:port" text; `buf` and `from` are reused by each receive.
    core.hub.OnRendezvous(base::ByteSpan(buf.data(), n),
                          from.address().to_string() + ":" + std::to_string(from.port()),
                          SteadyClock::now());
  }
}

// Asio keeps the reactor's record of every closed socket for reuse and never
// frees it. Records first made during a burst of connections end up scattered
// among the burst's buffers, each keeping a page that trimming cannot give back
// (a 600-connection burst left 2.4 MiB). Making the first `n` together at start
// keeps them in a few pages; later sockets reuse them.
void ReserveSocketRecords(asio::io_context& io, size_t n) {
  std::vector<tcp::socket> sockets;
  sockets.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    tcp::socket s(io);
    std::error_code ec;
    s.open(tcp::v4(), ec);
    // Whatever was opened before the failure is still kept together.
    if (ec) break;  // out of descriptors: fewer records kept together
    sockets.push_back(std::move(s));
  }
}  // closed here, their records kept for reuse

// Gives freed heap back to the system once connections have ended, so that the
// memory a burst of load took does not stay with the process.
void TrimMemory(Server::Core& core) {
  // The counter is reset before trimming; with no ended connection the trim is skipped.
  if (core.closed_since_trim == 0) return;
  core.closed_since_trim = 0;
  malloc_trim(0);
}

asio::awaitable<void> HousekeepingLoop(Server::Core& core) {
  while (!core.stopping) {
    // The period is the shorter of 10 s and log_summary_every: 10 s when the summary interval is
    // 30 s, 5 s when it is 5 s. Refusal summaries are therefore flushed at least once per
    // interval.
    core.housekeeping.expires_after(std::min<SteadyClock::duration>(kHousekeepingEvery,
                                                                    core.options.log_summary_every));
    // When Shutdown cancels the timer, the body below still runs once before the loop sees
    // stopping.
    co_await core.housekeeping.async_wait(kNoThrow);
    core.hub.Housekeeping(SteadyClock::now());
    core.refusals.Flush();
    TrimMemory(core);
  }
}

asio::awaitable<void> StoreFlushLoop(Server::Core& core) {
  while (!core.stopping) {
    core.store_flush.expires_after(core.options.store_flush_every);
    co_await core.store_flush.async_wait(kNoThrow);
    // A failed flush is logged and tried again on the next tick.
    if (auto st = core.store->Flush(); !st) core.Log("falha ao gravar o banco: " + st.error().Text());
  }
}

// Copies the hub options and adds the update's hash and size when an update is configured.
HubOptions WithUpdate(HubOptions hub, const std::optional<UpdateFile>& update) {
  if (update) {
    hub.update_hash = update->hash;
    hub.update_size = update->size;
  }
  return hub;
}

}  // namespace

std::string TokenTag(const Token& t) { return base::HexEncode(base::ByteSpan(t).first(4)); }

RelayCount::RelayCount(Server::Core& core, std::string device, std::string ip)
    : core_(core), keys_{"d:" + device, "a:" + ip} {
  // Decided before this side is counted, and 0 means no limit. With relays_per_device 1, the first
  // side sees 0 < 1 and passes; a second side of the same device sees 1 and is refused.
  ok_ = (core_.options.relays_per_device == 0 ||
         core_.relays_of[keys_[0]] < core_.options.relays_per_device) &&
        (core_.options.relays_per_ip == 0 || core_.relays_of[keys_[1]] < core_.options.relays_per_ip);
  // The "d:" and "a:" prefixes let device IDs and addresses share one map without colliding.
  for (const std::string& k : keys_) ++core_.relays_of[k];
}

RelayCount::~RelayCount() {
  for (const std::string& k : keys_) {
    // Entries that reach zero are erased, so the map holds only devices and addresses with live
    // pipes.
    if (--core_.relays_of[k] == 0) core_.relays_of.erase(k);
  }
}

// Members are initialized in declaration order. Hub reads *store and later members read options,
// so store and options must stay declared before the members that use them.
Server::Core::Core(asio::io_context& io_, ServerOptions opts, std::unique_ptr<Store> st)
    : io(io_),
      options(std::move(opts)),
      store(std::move(st)),
      hub(*store, WithUpdate(options.hub, options.update), RandomToken),
      relays(options.relay_wait,
             PipeLimits{options.relay_idle, options.relay_max_bytes, options.relay_max_duration},
             [this](const Token& t, const PipeStats& s) {
               Log("relay fim " + TokenTag(t) + ": " + std::to_string(s.a_to_b) + "+" +
                   std::to_string(s.b_to_a) + " bytes" + (s.idle_timeout ? " (ocioso)" : "") +
                   (s.over_limit ? " (limite)" : ""));
             }),
      admission({options.max_conns_per_ip, options.max_unauthenticated,
                 options.max_unauthenticated_per_ip, options.max_authenticated}),
      frame_budget{options.frame_memory},
      refusals([this](std::string_view line) { Log(line); }, 256),
      acceptor(io),
      udp(io),
      housekeeping(io),
      store_flush(io) {}

Server::Server(asio::io_context& io, ServerOptions options, std::unique_ptr<Store> store)
    : core_(std::make_shared<Core>(io, std::move(options), std::move(store))) {}

Server::~Server() = default;

base::Status Server::Listen() {
  auto endpoint = ParseListen(core_->options.listen);
  if (!endpoint) return base::Fail(endpoint.error());
  std::error_code ec;
  core_->acceptor.open(endpoint->protocol(), ec);
  if (!ec) core_->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) core_->acceptor.bind(*endpoint, ec);
  if (!ec) core_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return base::Fail("não foi possível escutar em " + core_->options.listen + ": " + ec.message());
  // UDP binds the port the acceptor actually got, so a listen address with port 0 puts both on the
  // same port.
  const udp::endpoint udp_endpoint(endpoint->address(), core_->acceptor.local_endpoint().port());
  core_->udp.open(udp_endpoint.protocol(), ec);
  if (!ec) core_->udp.bind(udp_endpoint, ec);
  if (ec) return base::Fail("não foi possível escutar em UDP " + core_->options.listen + ": " + ec.message());
  return {};
}

uint16_t Server::Port() const {
  std::error_code ec;
  return core_->acceptor.local_endpoint(ec).port();
}

void Server::Start() {
  // Runs before any accept, so the reserved reactor records are made together ahead of any
  // connection's buffers.
  ReserveSocketRecords(core_->io, core_->options.reserved_socket_records);
  Spawn(*core_, AcceptLoop(*core_));
  Spawn(*core_, UdpLoop(*core_));
  Spawn(*core_, HousekeepingLoop(*core_));
  Spawn(*core_, StoreFlushLoop(*core_));
}

void Server::Shutdown() {
  Core& core = *core_;
  // A second call does nothing.
  if (core.stopping) return;
  core.stopping = true;
  std::error_code ignored;
  core.acceptor.close(ignored);
  core.udp.close(ignored);
  core.housekeeping.cancel();
  core.store_flush.cancel();
  core.relays.CloseAll();
  // Iterates a copy, so the loop stays valid if Close changes core.controls.
  for (ControlConn* c : std::vector<ControlConn*>(core.controls.begin(), core.controls.end())) {
    c->Close();
  }
  // The flush loop's timer was just cancelled, so this final flush writes whatever is still
  // pending.
  if (auto st = core.store->Flush(); !st) core.Log("falha ao gravar o banco: " + st.error().Text());
  core.Log("servidor encerrado");
}

}  // namespace quillmoor::server
