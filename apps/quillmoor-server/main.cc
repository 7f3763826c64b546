// quillmoor-server: the rendezvous server.
//
//   quillmoor-server keygen --out FILE
//   quillmoor-server run [--listen ADDR] [--data DIR] [--identity FILE] [--update FILE]
//                        [--relay-max-gib N] [--relay-max-hours N]
//                        [--relays-per-device N] [--relays-per-ip N]
//   quillmoor-server brand IN.exe --out OUT.exe [--address HOST:PORT] [--listen ADDR]
//                          [--data DIR] [--identity FILE]
//
// Flags override the environment (QUILLMOOR_SERVER_LISTEN, QUILLMOOR_SERVER_DATA,
// QUILLMOOR_SERVER_IDENTITY, QUILLMOOR_SERVER_UPDATE, QUILLMOOR_SERVER_RELAY_MAX_GIB,
// QUILLMOOR_SERVER_RELAY_MAX_HOURS, QUILLMOOR_SERVER_RELAYS_PER_DEVICE,
// QUILLMOOR_SERVER_RELAYS_PER_IP), which override the defaults.

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "base/log.h"
#include "server/brand.h"
#include "server/identity.h"
#include "server/server.h"

namespace {

using namespace quillmoor;

// Exit statuses: 2 for a command line that Usage rejects, 3 when a file, key, address or store
// named by the settings cannot be used, and 4 when the listening socket cannot be opened; success
// returns 0.
constexpr int kExitUsage = 2;
constexpr int kExitConfig = 3;
constexpr int kExitListen = 4;

// Printed to standard error before every kExitUsage return, including when a relay setting is out
// of range.
void Usage() {
  std::fprintf(stderr,
               "uso:\n"
               "  quillmoor-server keygen --out ARQUIVO\n"
               "  quillmoor-server run [--listen ENDEREÇO:PORTA] [--data PASTA]\n"
               "                       [--identity ARQUIVO] [--update ARQUIVO.exe]\n"
               "                       [--relay-max-gib N] [--relay-max-hours N]\n"
               "                       [--relays-per-device N] [--relays-per-ip N]\n"
               "  quillmoor-server brand ENTRADA.exe --out SAIDA.exe [--address HOST:PORTA]\n"
               "                       [--listen ENDEREÇO:PORTA] [--data PASTA] [--identity ARQUIVO]\n");
}

// Passed to the server as its log sink and also used for the startup line, so both go through the
// program's logger.
void LogLine(std::string_view line) { base::LogInfo(line); }

using Flags = std::map<std::string, std::string>;

// "--name value" pairs; false on anything else.
bool ParseFlags(int argc, char** argv, int first, Flags& out) {
  // Reads two words at a time starting at `first`: "run --data /d --listen :1" with first 2 gives
  // {data: /d, listen: :1}. A word without "--", or a name with no value after it, fails the whole
  // parse, and a repeated name keeps its last value.
  for (int i = first; i < argc; i += 2) {
    const std::string name = argv[i];
    if (name.rfind("--", 0) != 0 || i + 1 >= argc) return false;
    out[name.substr(2)] = argv[i + 1];
  }
  return true;
}

// True when every flag given is one of `allowed`.
bool OnlyFlags(const Flags& flags, std::initializer_list<std::string_view> allowed) {
  // Needed after parsing because ParseFlags accepts any name; each command passes the names it
  // understands.
  for (const auto& [name, value] : flags) {
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) return false;
  }
  return true;
}

// The flag wins over the environment variable, which wins over the fallback; a variable set to the
// empty string counts as unset.
std::string Setting(const Flags& flags, const char* flag, const char* env, std::string fallback) {
  if (auto it = flags.find(flag); it != flags.end()) return it->second;
  if (const char* v = std::getenv(env); v && *v) return v;
  return fallback;
}

std::string DataDir(const Flags& flags) {
  return Setting(flags, "data", "QUILLMOOR_SERVER_DATA", "/var/lib/quillmoor-server");
}

std::string ListenAddr(const Flags& flags) {
  return Setting(flags, "listen", "QUILLMOOR_SERVER_LISTEN", "0.0.0.0:21900");
}

// The server's identity as `run` finds it; prints the reason when it is unusable.
std::optional<crypto::Ed25519PrivateKey> LoadIdentity(const Flags& flags) {
  // The default identity lives inside the data directory, so --data /srv/q alone makes run look
  // for /srv/q/identity.key.
  const std::string identity =
      Setting(flags, "identity", "QUILLMOOR_SERVER_IDENTITY", DataDir(flags) + "/identity.key");
  auto key = server::LoadIdentityFile(identity);
  if (!key) {
    // The hint repeats the exact path that was tried, so the suggested keygen command creates the
    // file this lookup expects.
    std::fprintf(stderr, "%s\n(crie uma com: quillmoor-server keygen --out %s)\n",
                 key.error().Text().c_str(), identity.c_str());
    return std::nullopt;
  }
  return *key;
}

// A whole-number setting; false (after a message) when it is not one.
bool NumberSetting(const Flags& flags, const char* flag,
                   const char* env, uint64_t& value) {
  const std::string text = Setting(flags, flag, env, "");
  // An absent or empty setting leaves `value` at the default the caller put there.
  if (text.empty()) return true;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  // Trailing characters ("4x", or no digits at all) leave `end` short of the terminator. A leading
  // minus is refused separately because strtoull would accept it and negate the result.
  if (*end != '\0' || text[0] == '-') {
    std::fprintf(stderr, "valor inválido para %s: %s\n", flag, text.c_str());
    return false;
  }
  value = v;
  return true;
}

// The relay caps (0: no cap on the number of pipes).
bool RelaySettings(const Flags& flags, server::ServerOptions& o) {
  // Seeds each setting from the current options in the units users type (bytes as whole GiB, the
  // duration as whole hours), so an absent setting writes back what was already there.
  uint64_t gib = o.relay_max_bytes >> 30;
  uint64_t hours = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::hours>(o.relay_max_duration).count());
  uint64_t per_device = o.relays_per_device, per_ip = o.relays_per_ip;
  // Stops at the first malformed setting. The upper bounds keep the conversion exact: 2^33 GiB
  // shifted by 30 is 2^63 bytes, still within uint64, and hours stop at 100 years (876000).
  if (!NumberSetting(flags, "relay-max-gib", "QUILLMOOR_SERVER_RELAY_MAX_GIB", gib) ||
      !NumberSetting(flags, "relay-max-hours", "QUILLMOOR_SERVER_RELAY_MAX_HOURS", hours) ||
      !NumberSetting(flags, "relays-per-device", "QUILLMOOR_SERVER_RELAYS_PER_DEVICE", per_device) ||
      !NumberSetting(flags, "relays-per-ip", "QUILLMOOR_SERVER_RELAYS_PER_IP", per_ip) ||
      gib == 0 || hours == 0 || gib > (1ull << 33) || hours > 24ull * 365 * 100) {
    // Only zero gets its own message here. Malformed values were already reported by
    // NumberSetting, and an out-of-range one gets just the usage text that Run prints next.
    if (gib == 0 || hours == 0) std::fprintf(stderr, "limites de relay devem ser maiores que 0\n");
    return false;
  }
  // For example, --relay-max-gib 4 stores 4 << 30 = 4294967296 bytes.
  o.relay_max_bytes = gib << 30;
  o.relay_max_duration = std::chrono::hours(hours);
  o.relays_per_device = per_device;
  o.relays_per_ip = per_ip;
  return true;
}

int Keygen(const Flags& flags) {
  auto out = flags.find("out");
  // keygen accepts exactly one flag, --out; anything more or less is a usage error.
  if (out == flags.end() || flags.size() != 1) {
    Usage();
    return kExitUsage;
  }
  auto key = server::CreateIdentityFile(out->second);
  if (!key) {
    std::fprintf(stderr, "%s\n", key.error().Text().c_str());
    return kExitConfig;
  }
  std::printf("%s\n", server::PublicKeyText(*key).c_str());
  return 0;
}

// Every device holds one connection: let the server use as many descriptors as
// the system allows it.
void RaiseFileLimit() {
  rlimit lim{};
  // Raises the soft descriptor limit to the hard one. A failure of either call is ignored, and the
  // server keeps the limit it had.
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
}

int Run(const Flags& flags) {
  // Every setting is checked, and the identity, update file and store are opened, before anything
  // listens, so a configuration problem exits with 2 or 3.
  if (!OnlyFlags(flags, {"listen", "data", "identity", "update", "relay-max-gib",
                         "relay-max-hours", "relays-per-device", "relays-per-ip"})) {
    Usage();
    return kExitUsage;
  }
  const std::string data = DataDir(flags);
  server::ServerOptions options;
  options.listen = ListenAddr(flags);
  options.log = LogLine;
  if (!RelaySettings(flags, options)) {
    Usage();
    return kExitUsage;
  }
  auto key = LoadIdentity(flags);
  if (!key) return kExitConfig;
  options.identity = *key;
  if (const std::string update = Setting(flags, "update", "QUILLMOOR_SERVER_UPDATE", "");
      !update.empty()) {
    auto file = server::LoadUpdateFile(update);
    if (!file) {
      std::fprintf(stderr, "%s\n", file.error().Text().c_str());
      return kExitConfig;
    }
    options.update = *file;
  }
  auto store = server::OpenSqliteStore(data);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().Text().c_str());
    return kExitConfig;
  }
  RaiseFileLimit();
  // With a concurrency hint of 1, the whole server runs on this thread inside io.run().
  asio::io_context io(1);
  server::Server srv(io, options, std::move(*store));
  // Listen comes before Start so that a bind failure exits with kExitListen before serving begins.
  if (auto st = srv.Listen(); !st) {
    std::fprintf(stderr, "%s\n", st.error().Text().c_str());
    return kExitListen;
  }
  asio::signal_set signals(io, SIGINT, SIGTERM);
  // SIGINT or SIGTERM shuts the server down and stops the loop, so io.run() returns and the
  // process exits with 0.
  signals.async_wait([&](const std::error_code&, int) {
    srv.Shutdown();
    io.stop();
  });
  srv.Start();
  LogLine("escutando em " + options.listen + " (porta " + std::to_string(srv.Port()) +
          "), chave pública " + server::PublicKeyText(options.identity) +
          (options.update ? ", atualização " + options.update->hash.substr(0, 12) : ""));
  io.run();
  return 0;
}

// Writes a copy of the program `in` that knows this server: its address (given, or
// derived from the listening address) and its public key.
int Brand(const std::string& in, const Flags& flags) {
  auto out = flags.find("out");
  // --out is required. listen, data and identity are also accepted because they decide the
  // identity file and the derived address.
  if (out == flags.end() || !OnlyFlags(flags, {"out", "address", "listen", "data", "identity"})) {
    Usage();
    return kExitUsage;
  }
  auto key = LoadIdentity(flags);
  if (!key) return kExitConfig;
  // An explicit --address is used as given. Otherwise the address is derived from the listen
  // setting, and that derivation can fail with its own message.
  base::Result<std::string> address = flags.contains("address")
                                          ? base::Result<std::string>(flags.at("address"))
                                          : server::DefaultBrandAddress(ListenAddr(flags));
  if (!address) {
    std::fprintf(stderr, "%s\n", address.error().Text().c_str());
    return kExitConfig;
  }
  // The branded copy carries the address and the public key text, not the private key.
  const config::ServerSettings settings{*address, server::PublicKeyText(*key)};
  if (auto st = server::BrandFile(in, out->second, settings); !st) {
    std::fprintf(stderr, "%s\n", st.error().Text().c_str());
    return kExitConfig;
  }
  std::printf("%s: servidor %s, chave pública %s\n", out->second.c_str(), settings.server.c_str(),
              settings.key.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  quillmoor::base::InstallTerminateHandler();
  if (argc < 2) {
    Usage();
    return kExitUsage;
  }
  const std::string command = argv[1];
  // brand takes the input file before its flags.
  const bool brand = command == "brand";
  Flags flags;
  // Flags start after the command, or after the input file for brand: "brand in.exe --out out.exe"
  // parses from argv[3] into {out: out.exe}. Parsing happens before the command is recognised, so
  // an unknown command with bad flags still ends in usage.
  if ((brand && argc < 3) || !ParseFlags(argc, argv, brand ? 3 : 2, flags)) {
    Usage();
    return kExitUsage;
  }
  if (command == "keygen") return Keygen(flags);
  if (command == "run") return Run(flags);
  if (brand) return Brand(argv[2], flags);
  Usage();
  return kExitUsage;
}
