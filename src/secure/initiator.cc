// The initiator's half of handshake_core.h.

#include <algorithm>

#include "crypto/ed25519.h"
#include "crypto/random.h"
#include "secure/errors.h"
#include "secure/handshake_core.h"

namespace quillmoor::secure {
// Creates the ephemeral key pair before anything else, so a failure there yields no Initiator at
// all. The label, PSK and optional verify key are copied from the config.
base::Result<Initiator> Initiator::Start(const Config& cfg) {
  auto own = NewEphemeral();
  if (!own) return base::Fail(own.error());
  Initiator i;
  i.label_ = cfg.Label;
  i.psk_ = cfg.PSK;
  i.verify_key_ = cfg.VerifyKey;
  i.own_ = *own;
  return i;
}

// Wipes the PSK, the ephemeral private key and every byte of schedule_, so the derived keys and
// confirm values do not stay in freed memory.
Initiator::~Initiator() {
  crypto::Wipe(psk_);
  crypto::Wipe(own_.keys.private_key);
  crypto::Wipe(base::MutableByteSpan(reinterpret_cast<uint8_t*>(&schedule_), sizeof schedule_));
}

// Each step method calls this first; a call in any other state fails with ErrOutOfOrder and leaves
// the state unchanged.
base::Status Initiator::Expect(Step step) const {
  if (step_ != step) return base::Fail(ErrOutOfOrder);
  return {};
}

base::Status Initiator::OnPeerHello(base::ByteSpan hello) {
  if (auto st = Expect(Step::kPeerHello); !st) return st;
  if (auto st = CheckHello(hello); !st) return st;
  std::copy_n(hello.begin(), kHelloSize, peer_.begin());
  // The transcript puts the initiator's hello before the responder's; the responder builds it in
  // the same order, so both sides sign, verify and derive from identical bytes.
  t_ = Transcript(label_, own_.hello, peer_);
  // The signature step is taken only when a verify key was configured; otherwise the initiator
  // goes straight to Confirm.
  step_ = verify_key_ ? Step::kSignature : Step::kConfirm;
  return {};
}

base::Status Initiator::OnSignature(base::ByteSpan signature) {
  if (auto st = Expect(Step::kSignature); !st) return st;
  crypto::Ed25519Signature sig{};
  if (signature.size() != sig.size()) return base::Fail(ErrServerIdentity);
  std::copy(signature.begin(), signature.end(), sig.begin());
  if (!crypto::Ed25519Verify(*verify_key_, t_, sig)) {
    // A bad signature ends the exchange, so no later step is accepted.
    step_ = Step::kDone;
    return base::Fail(ErrServerIdentity);
  }
  step_ = Step::kConfirm;
  return {};
}

base::Result<Confirmation> Initiator::Confirm() {
  if (auto st = Expect(Step::kConfirm); !st) return base::Fail(st.error());
  // Moving to kDone first means a failure in the key agreement or the schedule leaves the
  // initiator finished; only success reaches kVerdict.
  step_ = Step::kDone;
  auto shared = crypto::X25519Shared(own_.keys.private_key, HelloPublicKey(peer_));
  if (!shared) return base::Fail(shared.error());
  auto ks = Schedule(*shared, t_, psk_);
  // The raw shared secret is wiped as soon as the schedule has been derived from it, whether or
  // not that derivation succeeded.
  crypto::Wipe(*shared);
  if (!ks) return base::Fail(ks.error());
  schedule_ = *ks;
  step_ = Step::kVerdict;
  return schedule_.confirm_i;
}

base::Status Initiator::OnVerdict(uint8_t verdict) {
  if (auto st = Expect(Step::kVerdict); !st) return st;
  step_ = Step::kDone;
  // Any byte other than kLocked or kAccepted, including unknown values, is treated as a wrong
  // password.
  if (verdict == static_cast<uint8_t>(Verdict::kLocked)) return base::Fail(ErrTooManyAttempts);
  if (verdict != static_cast<uint8_t>(Verdict::kAccepted)) return base::Fail(ErrWrongPassword);
  step_ = Step::kConfirmR;
  return {};
}

base::Result<Established> Initiator::OnConfirmR(base::ByteSpan confirm_r) {
  if (auto st = Expect(Step::kConfirmR); !st) return base::Fail(st.error());
  step_ = Step::kDone;
  // A constant-time compare keeps the timing from showing how many leading bytes matched.
  if (!crypto::ConstantTimeEqual(confirm_r, schedule_.confirm_r)) {
    return base::Fail(ErrWrongPassword);
  }
  Established est;
  est.binding = t_;
  // The initiator holds a single PSK, so its match index is always 0. Its send key is the i2r key,
  // which is the responder's receive key.
  est.matched = 0;
  est.send_key = schedule_.key_i2r;
  est.recv_key = schedule_.key_r2i;
  return est;
}

}  // namespace quillmoor::secure
