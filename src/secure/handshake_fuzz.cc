// Fuzz target: arbitrary peer bytes fed to the handshake state machines.
// Input: one byte of settings, then the peer's bytes in the order they would
// arrive. Settings bit 0: initiator (1) or responder (0); bit 1: with a server
// key / identity; bit 2: two candidate keys; bit 3: locked responder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "crypto/ed25519.h"
#include "secure/errors.h"
#include "secure/handshake_core.h"

namespace quillmoor::secure {
namespace {

// An invariant the state machines promise; a violation is a finding.
void Check(bool ok) {
  if (!ok) std::abort();
}

struct Input {
  base::ByteSpan rest;
  // The next n bytes, or an empty span when fewer remain (the peer hung up).
  base::ByteSpan Take(size_t n) {
    if (rest.size() < n) return {};
    auto out = rest.first(n);
    rest = rest.subspan(n);
    return out;
  }
};

Config MakeConfig(uint8_t settings) {
  static const auto identity = crypto::Ed25519FromSeed(crypto::Ed25519Seed{1}).value();
  Config cfg{.Label = "session|fuzz", .PSK = {1, 2, 3}};
  if (settings & 2) {
    cfg.Identity = identity;
    cfg.VerifyKey = crypto::Ed25519PublicOf(identity);
  }
  if (settings & 4) cfg.PSKs = {{9}, {1, 2, 3}};
  if (settings & 8) cfg.Locked = [] { return true; };
  return cfg;
}

void DriveInitiator(const Config& cfg, Input in) {
  auto i = Initiator::Start(cfg).value();
  auto hello = in.Take(kHelloSize);
  if (hello.empty()) return;
  auto st = i.OnPeerHello(hello);
  if (!st) return Check(st.error().Is(ErrIncompatible));
  if (i.ExpectsSignature()) {
    auto sig = in.Take(kSignatureSize);
    if (sig.empty()) return;
    if (auto s2 = i.OnSignature(sig); !s2) return Check(s2.error().Is(ErrServerIdentity));
  }
  auto confirm = i.Confirm();
  if (!confirm) return;  // a degenerate peer key
  auto verdict = in.Take(1);
  if (verdict.empty()) return;
  if (auto s3 = i.OnVerdict(verdict[0]); !s3) {
    return Check(s3.error().Is(ErrWrongPassword) || s3.error().Is(ErrTooManyAttempts));
  }
  auto confirm_r = in.Take(kConfirmSize);
  if (confirm_r.empty()) return;
  auto est = i.OnConfirmR(confirm_r);
  // Only a responder holding our keys could have produced confirm-r.
  Check(!est && est.error().Is(ErrWrongPassword));
}

void DriveResponder(const Config& cfg, Input in) {
  auto r = Responder::Start(cfg).value();
  auto hello = in.Take(kHelloSize);
  if (hello.empty()) return;
  auto reply = r.OnPeerHello(hello);
  if (!reply) return Check(reply.error().Is(ErrIncompatible));
  Check(reply->size() == (cfg.Identity ? kHelloSize + kSignatureSize : kHelloSize));
  if (!r.Agree()) return;
  auto confirm_i = in.Take(kConfirmSize);
  if (confirm_i.empty()) return;
  auto answer = r.OnConfirmI(confirm_i);
  Check(answer.reply.size() == 1);
  Check(!answer.outcome);
  Check(answer.reply[0] == (cfg.Locked ? 2 : 0));
}

}  // namespace
}  // namespace quillmoor::secure

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillmoor::secure;
  if (size == 0) return 0;
  const Config cfg = MakeConfig(data[0]);
  const Input in{quillmoor::base::ByteSpan(data + 1, size - 1)};
  if (data[0] & 1) {
    DriveInitiator(cfg, in);
  } else {
    DriveResponder(cfg, in);
  }
  return 0;
}
