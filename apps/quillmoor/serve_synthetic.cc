/*
 * Serves synthetic-screen sessions over direct TCP connections. ServeSynthetic listens, optionally
 * writes the bound port to a file, and accepts connections one after another. ServeOne does the
 * secure handshake with the DirectConfig settings, writes a single consent byte and runs a host
 * session on a new synthetic platform until it ends. The next connection is accepted only after
 * that session returns.
 */
#include "apps/quillmoor/serve_synthetic.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "apps/quillmoor/direct_session.h"
#include "base/context.h"
#include "base/log.h"
#include "base/net.h"
#include "platform/synthetic/synthetic.h"
#include "secure/handshake.h"
#include "session/host.h"

namespace quillmoor::cli {
namespace {

// Written as the single byte after the handshake; this server grants every session without asking
// anyone.
constexpr uint8_t kConsentAllowed = 1;

// Runs one session on an accepted connection; logs how it ended.
void ServeOne(std::unique_ptr<base::TcpConn> tcp, const secure::Config& cfg, bool still) {
  // Captured before tcp is moved into raw, so the address is still available for the log lines.
  const std::string peer = tcp->RemoteAddr();
  std::unique_ptr<base::Stream> raw = std::move(tcp);
  auto conn = secure::Server(raw, cfg);
  if (!conn) {
    base::LogWarning("serve-synthetic: ", peer, ": ", conn.error().Text());
    if (raw) raw->Close();
    return;
  }
  if (!base::WriteAll(**conn, base::ByteSpan(&kConsentAllowed, 1))) {
    (*conn)->Close();
    return;
  }
  platform::synthetic::SyntheticOptions so;
  if (still) so.scene = {.animate = false, .caret = false};
  session::HostOptions opts;
  opts.Platform = platform::synthetic::NewSyntheticHost(so);
  opts.Logf = [](const std::string& line) { base::LogInfo("sessão: ", line); };
  opts.OnChat = [](const std::string& text) { base::LogInfo("chat do técnico: ", text); };
  auto reason = session::ServeHost(base::Context::New(), std::move(*conn), std::move(opts));
  base::LogInfo("serve-synthetic: ", peer, ": ", reason ? *reason : reason.error().Text());
}

}  // namespace

int ServeSynthetic(int argc, char** argv) {
  auto args = ParseArgs(argc, argv, {"still"});
  auto listen_addr = args ? args->Get("listen") : std::nullopt;
  auto password = args ? PasswordFrom(*args) : std::nullopt;
  if (!listen_addr || !password) {
    std::fprintf(stderr, "uso: quillmoor serve-synthetic --listen ENDEREÇO --password SENHA "
                         "[--sessions N] [--still] [--port-file ARQUIVO]\n");
    return 2;
  }
  // 0, or text that atoi cannot read (it gives 0), means no limit, per the loop condition below.
  const int sessions = std::atoi(args->Get("sessions").value_or("0").c_str());
  auto listener = base::TcpListener::Listen(*listen_addr);
  if (!listener) {
    std::fprintf(stderr, "serve-synthetic: %s\n", listener.error().Text().c_str());
    return 1;
  }
  const std::string bound = (*listener)->Addr().ToString();
  std::printf("ouvindo em %s\n", bound.c_str());
  std::fflush(stdout);
  if (auto pf = args->Get("port-file")) {
    // Lets a caller that asked for port 0 find out which port was bound.
    std::ofstream(*pf) << (*listener)->Addr().port << "\n";
  }
  const secure::Config cfg = DirectConfig(*password);
  for (int served = 0; sessions <= 0 || served < sessions; ++served) {
    auto tcp = (*listener)->Accept();
    if (!tcp) {
      std::fprintf(stderr, "serve-synthetic: %s\n", tcp.error().Text().c_str());
      // An accept failure ends the whole server with exit code 1, whereas a failed handshake ends
      // only that connection.
      return 1;
    }
    ServeOne(std::move(*tcp), cfg, args->Has("still"));
  }
  return 0;
}

}  // namespace quillmoor::cli
