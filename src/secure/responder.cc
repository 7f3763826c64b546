// The responder's half of handshake_core.h.

#include <algorithm>

#include "crypto/ed25519.h"
#include "crypto/random.h"
#include "secure/errors.h"
#include "secure/handshake_core.h"

namespace quillmoor::secure {

base::Result<Responder> Responder::Start(const Config& cfg) {
  auto own = NewEphemeral();
  if (!own) return base::Fail(own.error());
  Responder r;
  r.label_ = cfg.Label;
  // An empty PSKs list falls back to the single PSK, so the candidate list always holds at least
  // one entry.
  r.candidates_ = cfg.PSKs.empty() ? std::vector<base::Bytes>{cfg.PSK} : cfg.PSKs;
  r.identity_ = cfg.Identity;
  r.locked_ = cfg.Locked;
  r.own_ = *own;
  return r;
}

// Wipes every candidate PSK, the identity key when present, the ephemeral private key and the
// stored shared secret.
Responder::~Responder() {
  for (auto& k : candidates_) crypto::Wipe(k);
  if (identity_) crypto::Wipe(*identity_);
  crypto::Wipe(own_.keys.private_key);
  crypto::Wipe(shared_);
}

base::Status Responder::Expect(Step step) const {
  if (step_ != step) return base::Fail(ErrOutOfOrder);
  return {};
}

base::Result<base::Bytes> Responder::OnPeerHello(base::ByteSpan hello) {
  if (auto st = Expect(Step::kPeerHello); !st) return base::Fail(st.error());
  if (auto st = CheckHello(hello); !st) return base::Fail(st.error());
  std::copy_n(hello.begin(), kHelloSize, peer_.begin());
  // The peer's (initiator's) hello comes first, matching the initiator's own transcript order.
  t_ = Transcript(label_, peer_, own_.hello);
  // The reply is the responder's hello. With an identity key, an Ed25519 signature over the
  // transcript is appended, which the initiator checks in OnSignature.
  base::Bytes reply(own_.hello.begin(), own_.hello.end());
  if (identity_) {
    auto sig = crypto::Ed25519Sign(*identity_, t_);
    if (!sig) return base::Fail(sig.error());
    reply.insert(reply.end(), sig->begin(), sig->end());
  }
  step_ = Step::kAgree;
  return reply;
}

base::Status Responder::Agree() {
  if (auto st = Expect(Step::kAgree); !st) return st;
  // Setting kDone first makes a failed key agreement final. The shared secret is kept in shared_
  // because OnConfirmI derives a schedule from it for every candidate.
  step_ = Step::kDone;
  auto shared = crypto::X25519Shared(own_.keys.private_key, HelloPublicKey(peer_));
  if (!shared) return base::Fail(shared.error());
  shared_ = *shared;
  step_ = Step::kConfirmI;
  return {};
}

Responder::Answer Responder::Refuse(Verdict v, const base::Error& e) {
  // A refusal sends only the verdict byte, and the error goes to the caller.
  return Answer{base::Bytes{static_cast<uint8_t>(v)}, base::Fail(e)};
}

Responder::Answer Responder::OnConfirmI(base::ByteSpan confirm_i) {
  if (auto st = Expect(Step::kConfirmI); !st) return Answer{{}, base::Fail(st.error())};
  step_ = Step::kDone;
  // The lock check comes before any key derivation, so a locked responder spends no work on
  // candidates.
  if (locked_ && locked_()) return Refuse(Verdict::kLocked, ErrTooManyAttempts);
  // Candidates are tried in order and the first whose confirm_i matches wins. For example, with
  // PSKs {a, b} and a peer using b, the loop passes index 0 and matches at index 1, so matched is
  // 1.
  for (size_t i = 0; i < candidates_.size(); ++i) {
    auto ks = Schedule(shared_, t_, candidates_[i]);
    // A schedule error ends the exchange with an empty reply rather than a verdict.
    if (!ks) return Answer{{}, base::Fail(ks.error())};
    if (!crypto::ConstantTimeEqual(confirm_i, ks->confirm_i)) continue;
    Answer answer{base::Bytes{static_cast<uint8_t>(Verdict::kAccepted)}, Established{}};
    // On a match the reply is the accepted byte followed by confirm_r, which the initiator checks
    // in OnConfirmR.
    answer.reply.insert(answer.reply.end(), ks->confirm_r.begin(), ks->confirm_r.end());
    answer.outcome->binding = t_;
    answer.outcome->matched = static_cast<int>(i);
    // The keys are the initiator's swapped: the responder sends with r2i and receives with i2r.
    answer.outcome->send_key = ks->key_r2i;
    answer.outcome->recv_key = ks->key_i2r;
    return answer;
  }
  return Refuse(Verdict::kNoMatch, ErrWrongPassword);
}

}  // namespace quillmoor::secure
