/*
 * Runs the handshake over a blocking stream. Each role writes what its Initiator or Responder
 * state machine produces and feeds it what ReadPart reads. The initiator sends its hello, then
 * reads the peer hello and, when expected, a signature. It then sends its confirmation and reads a
 * one-byte verdict and the responder's confirmation. The responder reads a hello, replies, checks
 * the confirmation and sends its answer. Client and Server pass the resulting keys to
 * Conn::Create.
 */
#include "secure/handshake.h"

#include "secure/errors.h"

namespace quillmoor::secure {
namespace {

// Sets the carrier's deadline for the handshake and clears it on every way out.
class DeadlineScope {
 public:
  DeadlineScope(base::Stream& s, base::Duration timeout) : s_(s) {
    // A zero timeout means kHandshakeTimeout, so the deadline becomes now + 15 s.
    s_.SetDeadline(base::After(timeout == base::Duration::zero() ? kHandshakeTimeout : timeout));
  }
  // Runs on every return, failure included, so the carrier never keeps the handshake deadline
  // after a Conn takes it over.
  ~DeadlineScope() { s_.SetDeadline(base::kNoDeadline); }
  DeadlineScope(const DeadlineScope&) = delete;
  DeadlineScope& operator=(const DeadlineScope&) = delete;

 private:
  base::Stream& s_;
};

// Reads exactly out.size() bytes; failures become "handshake: <read error>".
base::Status ReadPart(base::Stream& s, base::MutableByteSpan out) {
  if (auto st = base::ReadFull(s, out); !st) return base::Fail(st.error().Wrap("handshake"));
  return {};
}

base::Result<Established> RunInitiator(base::Stream& s, const Config& cfg) {
  auto init = Initiator::Start(cfg);
  if (!init) return base::Fail(init.error());
  if (auto st = base::WriteAll(s, init->OwnHello()); !st) return base::Fail(st.error());
  Hello peer;
  if (auto st = ReadPart(s, peer); !st) return base::Fail(st.error());
  if (auto st = init->OnPeerHello(peer); !st) return base::Fail(st.error());
  // Whether a signature follows is decided inside the Initiator once it has seen the peer hello.
  if (init->ExpectsSignature()) {
    std::array<uint8_t, kSignatureSize> sig;
    if (auto st = ReadPart(s, sig); !st) return base::Fail(st.error());
    if (auto st = init->OnSignature(sig); !st) return base::Fail(st.error());
  }
  auto confirm = init->Confirm();
  if (!confirm) return base::Fail(confirm.error());
  if (auto st = base::WriteAll(s, *confirm); !st) return base::Fail(st.error());
  uint8_t verdict = 0;
  // Any failure to read the verdict byte, whether end of stream or timeout, is reported as
  // ErrWrongPassword and is not wrapped.
  if (!base::ReadFull(s, {&verdict, 1})) return base::Fail(ErrWrongPassword);
  if (auto st = init->OnVerdict(verdict); !st) return base::Fail(st.error());
  Confirmation confirm_r;
  if (auto st = ReadPart(s, confirm_r); !st) return base::Fail(st.error());
  return init->OnConfirmR(confirm_r);
}

base::Result<Established> RunResponder(base::Stream& s, const Config& cfg) {
  auto resp = Responder::Start(cfg);
  if (!resp) return base::Fail(resp.error());
  Hello peer;
  if (auto st = ReadPart(s, peer); !st) return base::Fail(st.error());
  auto reply = resp->OnPeerHello(peer);
  if (!reply) return base::Fail(reply.error());
  if (auto st = base::WriteAll(s, *reply); !st) return base::Fail(st.error());
  if (auto st = resp->Agree(); !st) return base::Fail(st.error());
  Confirmation confirm_i;
  if (auto st = ReadPart(s, confirm_i); !st) return base::Fail(st.error());
  auto answer = resp->OnConfirmI(confirm_i);
  // An empty reply sends nothing. The outcome, success or error, is returned either way, after any
  // reply has been written.
  if (!answer.reply.empty()) {
    if (auto st = base::WriteAll(s, answer.reply); !st) return base::Fail(st.error());
  }
  return std::move(answer.outcome);
}

base::Result<std::unique_ptr<Conn>> Establish(std::unique_ptr<base::Stream>& raw, bool initiator,
                                              const Config& cfg) {
  if (!raw) return base::Fail("secure: conexão ausente");
  auto est = Handshake(*raw, initiator, cfg);
  if (!est) return base::Fail(est.error());
  // raw is passed on by reference, so it is moved out only if Conn::Create succeeds.
  return Conn::Create(raw, *est);
}

}  // namespace

base::Result<Established> Handshake(base::Stream& conn, bool initiator, const Config& cfg) {
  DeadlineScope deadline(conn, cfg.Timeout);
  return initiator ? RunInitiator(conn, cfg) : RunResponder(conn, cfg);
}

base::Result<std::unique_ptr<Conn>> Client(std::unique_ptr<base::Stream>& raw, const Config& cfg) {
  return Establish(raw, true, cfg);
}

base::Result<std::unique_ptr<Conn>> Server(std::unique_ptr<base::Stream>& raw, const Config& cfg) {
  return Establish(raw, false, cfg);
}

}  // namespace quillmoor::secure
