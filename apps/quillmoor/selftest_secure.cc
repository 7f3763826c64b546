/*
 * Measures the secure channel end to end within one process. It derives a PSK from a fixed
 * password and demo device ID, listens on a loopback port and runs the responder on a thread.
 * Meanwhile the main thread dials, does the client handshake and streams random chunks. Both ends
 * hash what passes; afterwards the digests, byte counts and channel bindings are compared, and the
 * result reports which of the responder's two candidate keys matched. Exit 0 requires bindings and
 * data to agree.
 */
#include "apps/quillmoor/selftest_secure.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "base/net.h"
#include "crypto/random.h"
#include "crypto/sha256.h"
#include "secure/derive.h"
#include "secure/handshake.h"

namespace quillmoor::cli {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kChunk = 32 * 1024;
constexpr const char* kDemoDeviceId = "123456789";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Side {
  // Starts as a failure, so a responder that never accepts still reports a failed connection
  // rather than an empty one.
  base::Result<std::unique_ptr<secure::Conn>> conn = base::Fail("não iniciado");
  crypto::Digest digest{};
  size_t bytes = 0;
};

secure::Config SessionConfig(base::Bytes psk) {
  secure::Config cfg;
  cfg.Label = std::string(secure::kLabelSessionPrefix) + "selftest";
  cfg.PSK = std::move(psk);
  return cfg;
}

// Host side: candidate keys [other password, the right one]; receives and hashes.
void RunResponder(base::TcpListener& listener, const base::Bytes& psk, Side& out) {
  auto accepted = listener.Accept(base::After(std::chrono::seconds(10)));
  if (!accepted) {
    out.conn = base::Fail(accepted.error());
    return;
  }
  std::unique_ptr<base::Stream> raw = std::move(*accepted);
  secure::Config cfg = SessionConfig({});
  // The wrong key is listed first, so "candidate 2" in the report shows the server went past a key
  // that did not match.
  cfg.PSKs = {secure::DerivePSK("outra-senha", kDemoDeviceId), psk};
  out.conn = secure::Server(raw, cfg);
  if (!out.conn) return;
  crypto::Sha256Hasher hasher;
  base::Bytes buf(64 * 1024);
  for (;;) {
    // Reads until Read fails, which is how the end of the client's stream arrives here. The digest
    // then covers every byte received.
    auto n = (*out.conn)->Read(buf);
    if (!n) break;
    hasher.Update(base::ByteSpan(buf).first(*n));
    out.bytes += *n;
  }
  out.digest = hasher.Final();
}

}  // namespace

int SelftestSecure(int argc, char** argv) {
  size_t megabytes = 512;
  // --mb is only recognized as the first option. std::stoul throws on text that is not a number.
  if (argc >= 3 && std::strcmp(argv[1], "--mb") == 0) megabytes = std::stoul(argv[2]);
  const std::string password = "K7QM-2XPA";
  auto t0 = Clock::now();
  const base::Bytes psk = secure::DerivePSK(password, kDemoDeviceId);
  const double derive_s = Seconds(Clock::now() - t0);

  // Port 0 lets the system pick a free port, and Addr reports the real one for dialing.
  auto listener = base::TcpListener::Listen("127.0.0.1:0");
  if (!listener) {
    std::fprintf(stderr, "falha: %s\n", listener.error().Text().c_str());
    return 1;
  }
  const std::string addr = (*listener)->Addr().ToString();
  Side host;
  std::thread responder([&] { RunResponder(**listener, psk, host); });

  t0 = Clock::now();
  auto dialed = base::DialTcp(addr, base::After(std::chrono::seconds(10)));
  if (!dialed) {
    std::fprintf(stderr, "falha: %s\n", dialed.error().Text().c_str());
    (*listener)->Close();
    responder.join();
    return 1;
  }
  std::unique_ptr<base::Stream> raw = std::move(*dialed);
  auto conn = secure::Client(raw, SessionConfig(psk));
  // This time includes the TCP dial as well as the handshake.
  const double handshake_s = Seconds(Clock::now() - t0);
  if (!conn) {
    std::fprintf(stderr, "handshake falhou: %s\n", conn.error().Text().c_str());
    raw->Close();
    responder.join();
    return 1;
  }

  base::Bytes chunk(kChunk);
  if (!crypto::RandomBytes(chunk)) return 1;
  crypto::Sha256Hasher sent;
  t0 = Clock::now();
  // A multiple of kChunk for any megabytes value, so the loop sends exactly total bytes. The
  // default of 512 gives 536,870,912 bytes in 16384 chunks.
  const size_t total = megabytes * 1024 * 1024;
  for (size_t done = 0; done < total; done += chunk.size()) {
    // The flipped index is the chunk number modulo 32768. For example, the third chunk (done =
    // 65536) flips byte 2.
    chunk[done / kChunk % kChunk] ^= 0x5a;  // every chunk differs
    sent.Update(chunk);
    // A write failure stops sending early. host.bytes then falls short of total and data_match
    // reports a mismatch.
    if (!(*conn)->Write(chunk)) break;
  }
  (*conn)->Close();
  responder.join();
  const double transfer_s = Seconds(Clock::now() - t0);
  const crypto::Digest sent_digest = sent.Final();

  const bool bindings_match = host.conn && (*host.conn)->Binding() == (*conn)->Binding();
  const bool data_match = host.bytes == total && host.digest == sent_digest;
  std::printf("DerivePSK (120000 iterações): %.0f ms\n", derive_s * 1000);
  std::printf("handshake: %.1f ms; chave aceita pelo anfitrião: candidata %d de 2\n",
              handshake_s * 1000, host.conn ? (*host.conn)->Matched() + 1 : 0);
  std::printf("vínculo do canal igual nos dois lados: %s\n", bindings_match ? "sim" : "NÃO");
  std::printf("transferência: %zu MiB em %.2f s = %.0f MB/s; SHA-256 igual: %s\n", megabytes,
              transfer_s, static_cast<double>(total) / 1e6 / transfer_s, data_match ? "sim" : "NÃO");
  return bindings_match && data_match ? 0 : 1;
}

}  // namespace quillmoor::cli
