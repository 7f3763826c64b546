// server_broker: starts and stops real rendezvous servers on 127.0.0.1 on behalf of
// test programs that cannot run one themselves (the Windows build under Wine).
//
//   server_broker        prints "broker 127.0.0.1:PORT", then serves requests
//
// One request per TCP connection on that address: a line, for some requests a
// payload of the length the line gives, then one reply line, then the broker
// closes the connection.
//
//   new BURST UPDATE_LEN [PRIVATE_KEY_HEX]\n<UPDATE_LEN bytes>
//       a fresh server (own data folder; its identity is the key given, or a fresh
//       one) on 127.0.0.1, port chosen by the system; BURST > 0 sets the hub's
//       connect burst; UPDATE_LEN > 0 offers those bytes as the update.
//       -> "ok SLOT ADDR PUBLIC_KEY_HEX UPDATE_HASH|- UPDATE_SIZE"
//   stop SLOT                  shut the server down, keep its data  -> "ok"
//   start SLOT                 start it again: same port, identity, data -> "ok"
//   rewrite SLOT LEN\n<bytes>  replace the offered update file's bytes behind the
//                              server's back (it keeps the hash it computed) -> "ok"
//   rewrite-source SLOT LEN\n<bytes>
//                              overwrite in place the file the server was given at
//                              start (a running server keeps its own copy) -> "ok"
//   remove-source SLOT         delete that file -> "ok"
//   drop SLOT                  shut down and delete its data -> "ok"
// Any failure answers "error TEXT".
//
// The broker ends when its standard input reaches end of file (the parent went
// away), on SIGTERM or SIGINT, and after kLifetime in any case; its servers and
// their folders go with it.

#include <poll.h>
#include <cerrno>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "base/bytes.h"
#include "base/net.h"
#include "server/testing/running_server.h"

namespace {

using namespace quillmoor;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kLifetime = 2h;
constexpr auto kRequestTimeout = 30s;
constexpr size_t kMaxLine = 256;
constexpr size_t kMaxPayload = 64u << 20;

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

struct Slot {
  server::ServerOptions options;
  fs::path root;  // data/ and update.exe
  std::unique_ptr<server::RunningServer> running;
};

class Broker {
 public:
  explicit Broker(fs::path root) : root_(std::move(root)) {}
  ~Broker() {
    slots_.clear();  // servers down before their folders go
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Serves one request on `conn`.
  void Serve(base::TcpConn& conn) {
    conn.SetReadDeadline(base::After(kRequestTimeout));
    conn.SetWriteDeadline(base::After(kRequestTimeout));
    std::string reply;
    auto line = ReadLine(conn);
    if (!line) {
      reply = "error " + line.error().Text();
    } else {
      reply = Handle(conn, *line);
    }
    (void)base::WriteAll(conn, base::AsBytes(reply + "\n"));
    conn.Close();
  }

 private:
  static base::Result<std::string> ReadLine(base::TcpConn& conn) {
    std::string line;
    for (size_t i = 0; i < kMaxLine; ++i) {
      uint8_t c;
      if (auto st = base::ReadFull(conn, {&c, 1}); !st) return base::Fail(st.error());
      if (c == '\n') return line;
      line.push_back(static_cast<char>(c));
    }
    return base::Fail("linha longa demais");
  }

  static base::Result<std::string> ReadPayload(base::TcpConn& conn, size_t len) {
    if (len > kMaxPayload) return base::Fail("conteúdo grande demais");
    std::string data(len, '\0');
    auto st = base::ReadFull(conn, {reinterpret_cast<uint8_t*>(data.data()), data.size()});
    if (!st) return base::Fail(st.error());
    return data;
  }

  std::string Handle(base::TcpConn& conn, const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "new") {
      double burst = 0;
      size_t update_len = 0;
      if (!(in >> burst >> update_len)) return "error uso: new BURST UPDATE_LEN [CHAVE]";
      std::string key_hex;
      std::optional<crypto::Ed25519PrivateKey> identity;
      if (in >> key_hex) {
        base::Bytes key;
        if (!base::HexDecode(key_hex, key) || key.size() != crypto::Ed25519PrivateKey{}.size()) {
          return "error chave inválida";
        }
        identity.emplace();
        std::copy(key.begin(), key.end(), identity->begin());
      }
      auto update = ReadPayload(conn, update_len);
      if (!update) return "error " + update.error().Text();
      return New(burst, *update, identity);
    }
    if (verb != "stop" && verb != "start" && verb != "rewrite" && verb != "rewrite-source" &&
        verb != "remove-source" && verb != "drop") {
      return "error pedido desconhecido: " + verb;
    }
    int id = -1;
    if (!(in >> id) || !slots_.contains(id)) return "error servidor desconhecido";
    Slot& slot = slots_[id];
    if (verb == "stop") {
      slot.running.reset();
      return "ok";
    }
    if (verb == "start") {
      if (slot.running) return "error já está rodando";
      return Start(slot);
    }
    if (verb == "rewrite" || verb == "rewrite-source") {
      size_t len = 0;
      if (!(in >> len)) return "error uso: " + verb + " SLOT LEN";
      auto content = ReadPayload(conn, len);
      if (!content) return "error " + content.error().Text();
      if (!slot.options.update) return "error nenhuma atualização oferecida";
      const server::UpdateFile& u = *slot.options.update;
      if (!WriteFile(verb == "rewrite" ? u.path : u.source, *content)) return "error escrita falhou";
      return "ok";
    }
    if (verb == "remove-source") {
      if (!slot.options.update) return "error nenhuma atualização oferecida";
      std::error_code ec;
      if (!fs::remove(slot.options.update->source, ec)) return "error remoção falhou";
      return "ok";
    }
    return Drop(id, "ok");  // "drop"
  }

  std::string New(double burst, const std::string& update,
                  const std::optional<crypto::Ed25519PrivateKey>& identity) {
    const int id = next_++;
    Slot& slot = slots_[id];
    slot.root = root_ / std::to_string(id);
    fs::create_directories(slot.root / "data");
    slot.options.listen = "127.0.0.1:0";
    slot.options.identity = identity ? *identity : *crypto::Ed25519Generate();
    if (burst > 0) slot.options.hub.connect_burst = burst;
    if (!update.empty()) {
      const std::string path = (slot.root / "update.exe").string();
      if (!WriteFile(path, update)) return Drop(id, "error escrita falhou");
      auto loaded = server::LoadUpdateFile(path);
      if (!loaded) return Drop(id, "error " + loaded.error().Text());
      slot.options.update = *loaded;
    }
    if (auto started = Start(slot); started != "ok") return Drop(id, started);
    const auto& u = slot.options.update;
    return "ok " + std::to_string(id) + " " + slot.options.listen + " " +
           base::HexEncode(crypto::Ed25519PublicOf(slot.options.identity)) + " " +
           (u ? u->hash + " " + std::to_string(u->size) : std::string("- 0"));
  }

  // Starts `slot`; the first start fixes the port for the later ones.
  static std::string Start(Slot& slot) {
    auto running = std::make_unique<server::RunningServer>(slot.options, slot.root / "data");
    if (!running->ok()) return "error o servidor não iniciou em " + slot.options.listen;
    slot.options.listen = running->Addr();
    slot.running = std::move(running);
    return "ok";
  }

  // Removes slot `id` and its folder, and answers `reply`.
  std::string Drop(int id, std::string reply) {
    const fs::path root = slots_[id].root;
    slots_.erase(id);  // the server shuts down before its folder goes
    std::error_code ec;
    fs::remove_all(root, ec);
    return reply;
  }

  static bool WriteFile(const std::string& path, const std::string& content) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
    return static_cast<bool>(f);
  }

  fs::path root_;
  std::map<int, Slot> slots_;
  int next_ = 1;
};

// True when standard input has reached end of file or failed; reads and drops
// whatever else arrives there.
bool StdinClosed() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLERR | POLLNVAL)) return true;
  char buf[256];
  const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  return n <= 0 && !(n < 0 && errno == EINTR);
}

}  // namespace

int main() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  char tmpl[] = "/tmp/qm-broker-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    std::perror("server_broker: mkdtemp");
    return 1;
  }
  auto listener = base::TcpListener::Listen("127.0.0.1:0");
  if (!listener) {
    std::fprintf(stderr, "server_broker: %s\n", listener.error().Text().c_str());
    fs::remove_all(tmpl);
    return 1;
  }
  Broker broker{fs::path(tmpl)};
  std::printf("broker %s\n", (*listener)->Addr().ToString().c_str());
  std::fflush(stdout);

  const auto end = base::After(kLifetime);
  while (!g_stop && base::Now() < end && !StdinClosed()) {
    auto conn = (*listener)->Accept(base::After(200ms));
    if (conn) broker.Serve(**conn);
  }
  return 0;
}
