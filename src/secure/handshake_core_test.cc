// The handshake state machines driven against each other in memory: every
// outcome of the protocol without sockets or threads.

#include "secure/handshake_core.h"

#include <gtest/gtest.h>

#include "crypto/ed25519.h"
#include "crypto/sha256.h"
#include "secure/errors.h"

namespace quillmoor::secure {
namespace {

using base::Bytes;

// Each side's result starts as a failure reading "not run", so a side the run never reaches counts
// as failed, not established; confirm_sent tells the test whether the responder ever got to
// OnConfirmI.
struct Outcome {
  base::Result<Established> initiator = base::Fail("not run");
  base::Result<Established> responder = base::Fail("not run");
  bool confirm_sent = false;  // the initiator produced confirm-i
};

// One handshake through both machines, stopping where the real exchange would.
Outcome RunHandshake(const Config& ic, const Config& rc) {
  Outcome out;
  auto i = Initiator::Start(ic).value();
  auto r = Responder::Start(rc).value();
  auto reply = r.OnPeerHello(i.OwnHello());
  // The comma expression stores the responder's failure and then returns out, whose initiator
  // result is still "not run".
  if (!reply) return out.responder = base::Fail(reply.error()), out;
  // The reply is R's hello, followed by the 64-byte signature when the responder has an Identity,
  // so it is 52 or 116 bytes long; only the first 52 go to the initiator's OnPeerHello.
  base::ByteSpan rest = *reply;
  if (auto st = i.OnPeerHello(rest.first(kHelloSize)); !st) {
    return out.initiator = base::Fail(st.error()), out;
  }
  // From here rest is the signature, or empty when the responder sent a bare hello.
  rest = rest.subspan(kHelloSize);
  if (i.ExpectsSignature()) {
    if (auto st = i.OnSignature(rest); !st) return out.initiator = base::Fail(st.error()), out;
  }
  // Agree runs once both hellos are known, as in the real exchange, and before confirm-i reaches
  // the responder.
  if (auto st = r.Agree(); !st) return out.responder = base::Fail(st.error()), out;
  auto confirm = i.Confirm();
  if (!confirm) return out.initiator = base::Fail(confirm.error()), out;
  out.confirm_sent = true;
  auto answer = r.OnConfirmI(*confirm);
  out.responder = answer.outcome;
  // The first reply byte is the verdict; OnVerdict decides from it whether a confirm-r is to
  // follow.
  if (auto st = i.OnVerdict(answer.reply.at(0)); !st) {
    return out.initiator = base::Fail(st.error()), out;
  }
  // Reached only after verdict 1, when the reply is 33 bytes; subspan(1) leaves the 32-byte
  // confirm-r.
  out.initiator = i.OnConfirmR(base::ByteSpan(answer.reply).subspan(1));
  return out;
}

// Key bytes are the string's characters, so K("A") is the single byte 'A'.
Bytes K(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A function-local static, so every case uses one key built once from a fixed seed.
const crypto::Ed25519PrivateKey& ServerKey() {
  static const auto key = crypto::Ed25519FromSeed(crypto::Ed25519Seed{42}).value();
  return key;
}

TEST(HandshakeCoreTest, OutcomesOfKeysLockAndIdentity) {
  const auto other_key = crypto::Ed25519FromSeed(crypto::Ed25519Seed{43}).value();
  // want_i and want_r name each side's expected error, nullptr meaning success, and matched is the
  // index the responder should report. "second candidate" expects 1, the position of K("B") in the
  // responder's PSKs while its PSK is K("ignored"); "labels differ" fails as a wrong password
  // because the label goes into the transcript; "wrong server key" stops at the signature, before
  // any confirm-i.
  struct Case {
    const char* name;
    Config i, r;
    const base::Error* want_i;  // nullptr: success
    const base::Error* want_r;
    int matched;
    bool confirm_sent;
  } cases[] = {
      {"same psk", {.Label = "session|x", .PSK = K("A")}, {.Label = "session|x", .PSK = K("A")},
       nullptr, nullptr, 0, true},
      {"second candidate", {.Label = "s", .PSK = K("B")},
       {.Label = "s", .PSK = K("ignored"), .PSKs = {K("A"), K("B")}}, nullptr, nullptr, 1, true},
      {"empty keys", {.Label = "s"}, {.Label = "s"}, nullptr, nullptr, 0, true},
      {"wrong psk", {.Label = "s", .PSK = K("A")}, {.Label = "s", .PSK = K("B")},
       &ErrWrongPassword, &ErrWrongPassword, 0, true},
      {"psk vs none", {.Label = "s", .PSK = K("A")}, {.Label = "s"}, &ErrWrongPassword,
       &ErrWrongPassword, 0, true},
      {"labels differ", {.Label = "control"}, {.Label = "update"}, &ErrWrongPassword,
       &ErrWrongPassword, 0, true},
      {"locked", {.Label = "s", .PSK = K("A")},
       {.Label = "s", .PSK = K("A"), .Locked = [] { return true; }}, &ErrTooManyAttempts,
       &ErrTooManyAttempts, 0, true},
      {"not locked", {.Label = "s", .PSK = K("A")},
       {.Label = "s", .PSK = K("A"), .Locked = [] { return false; }}, nullptr, nullptr, 0, true},
      {"server identity",
       {.Label = "control", .VerifyKey = crypto::Ed25519PublicOf(ServerKey())},
       {.Label = "control", .Identity = ServerKey()}, nullptr, nullptr, 0, true},
      {"wrong server key",
       {.Label = "control", .VerifyKey = crypto::Ed25519PublicOf(other_key)},
       {.Label = "control", .Identity = ServerKey()}, &ErrServerIdentity, nullptr, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = RunHandshake(c.i, c.r);
    EXPECT_EQ(o.confirm_sent, c.confirm_sent);
    if (c.want_i) {
      ASSERT_FALSE(o.initiator);
      EXPECT_TRUE(o.initiator.error().Is(*c.want_i)) << o.initiator.error().Text();
    } else {
      ASSERT_TRUE(o.initiator) << o.initiator.error().Text();
    }
    // After a stop at the signature the responder's outcome is still "not run", so there is
    // nothing of it to check.
    if (!c.confirm_sent) continue;  // the responder would be waiting for confirm-i
    if (c.want_r) {
      ASSERT_FALSE(o.responder);
      EXPECT_TRUE(o.responder.error().Is(*c.want_r)) << o.responder.error().Text();
      continue;
    }
    ASSERT_TRUE(o.responder) << o.responder.error().Text();
    // The responder reports the candidate index and the initiator always 0; both ends must share
    // the binding, and each end's send key must be the other end's receive key.
    EXPECT_EQ(o.responder->matched, c.matched);
    EXPECT_EQ(o.initiator->matched, 0);
    EXPECT_EQ(o.initiator->binding, o.responder->binding);
    EXPECT_EQ(o.initiator->send_key, o.responder->recv_key);
    EXPECT_EQ(o.initiator->recv_key, o.responder->send_key);
    EXPECT_NE(o.initiator->send_key, o.initiator->recv_key);
  }
}

// The message is the 13-byte prefix, the 11-byte label, "|" and the two 52-byte hellos, 129 bytes
// in all; swapping the hellos changes the digest, so both roles must pass the initiator's hello
// first.
TEST(HandshakeCoreTest, TranscriptIsHashOfPrefixLabelAndBothHellos) {
  Hello a, b;
  a.fill(0xaa);
  b.fill(0xbb);
  std::string msg = "quillmoor-v1|session|abc|";
  msg.append(std::string(52, '\xaa')).append(std::string(52, '\xbb'));
  EXPECT_EQ(Transcript("session|abc", a, b), crypto::Sha256(base::AsBytes(msg)));
  EXPECT_NE(Transcript("session|abc", a, b), Transcript("session|abc", b, a));
}

// Bytes 0-3 hold the magic and bytes 4-35 the public key; the 16 bytes from offset 36 differ
// between two fresh hellos.
TEST(HandshakeCoreTest, HelloLayout) {
  auto e = NewEphemeral().value();
  EXPECT_EQ(base::AsChars(base::ByteSpan(e.hello).first(4)), "MDS1");
  EXPECT_EQ(HelloPublicKey(e.hello), e.keys.public_key);
  auto e2 = NewEphemeral().value();
  EXPECT_NE(base::HexEncode(base::ByteSpan(e.hello).subspan(36)),
            base::HexEncode(base::ByteSpan(e2.hello).subspan(36)));
}

// 52 bytes of an HTTP request line padded with spaces: the right size but the wrong first four
// bytes, refused by either role.
TEST(HandshakeCoreTest, ForeignHelloIsIncompatibleForBothRoles) {
  Bytes http(52, ' ');
  const std::string_view get = "GET / HTTP/1.1\r\n";
  std::copy(get.begin(), get.end(), http.begin());
  auto r = Responder::Start({}).value();
  auto reply = r.OnPeerHello(http);
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().Is(ErrIncompatible));
  EXPECT_EQ(reply.error().Text(), "handshake: protocolo incompatível");

  auto i = Initiator::Start({}).value();
  auto st = i.OnPeerHello(http);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrIncompatible));
}

// Aggregate initialisation zero-fills bytes 4-51. OnPeerHello accepts this hello; the failure
// surfaces at key agreement, in Confirm for the initiator and in Agree for the responder.
TEST(HandshakeCoreTest, LowOrderPeerKeyFailsTheAgreement) {
  Hello evil{'M', 'D', 'S', '1'};  // public key all zeros
  auto i = Initiator::Start({}).value();
  ASSERT_TRUE(i.OnPeerHello(evil));
  auto c = i.Confirm();
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().Is(crypto::ErrX25519LowOrder));

  auto r = Responder::Start({}).value();
  ASSERT_TRUE(r.OnPeerHello(evil));
  auto st = r.Agree();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(crypto::ErrX25519LowOrder));
}

// Only verdict 1 is accepted; 2 maps to ErrTooManyAttempts and each other tested value, 0
// included, to ErrWrongPassword.
TEST(HandshakeCoreTest, VerdictBytesOtherThanOneAndBadConfirmR) {
  struct Case {
    uint8_t verdict;
    const base::Error* want;
  } cases[] = {{0, &ErrWrongPassword}, {2, &ErrTooManyAttempts}, {3, &ErrWrongPassword},
               {255, &ErrWrongPassword}, {1, nullptr}};
  for (const auto& c : cases) {
    auto i = Initiator::Start({}).value();
    auto r = Responder::Start({}).value();
    // A fresh pair for each case; the responder has no Identity, so its reply is just the 52-byte
    // hello, and the verdict is then handed in directly rather than produced by the responder.
    ASSERT_TRUE(i.OnPeerHello(base::ByteSpan(r.OnPeerHello(i.OwnHello()).value()).first(52)));
    ASSERT_TRUE(i.Confirm());
    auto st = i.OnVerdict(c.verdict);
    if (c.want) {
      ASSERT_FALSE(st) << int{c.verdict};
      EXPECT_TRUE(st.error().Is(*c.want));
      continue;
    }
    ASSERT_TRUE(st);
    // Verdict 1 followed by a confirm-r that is not ours.
    auto est = i.OnConfirmR(Confirmation{});
    // The mismatch is reported as ErrWrongPassword, the same error as a refusing verdict.
    ASSERT_FALSE(est);
    EXPECT_TRUE(est.error().Is(ErrWrongPassword));
  }
}

// Each call is made on a fresh machine still waiting for the peer's hello; since a refused call
// changes nothing, each later call finds that same step. An out-of-order OnConfirmI gives an empty
// reply, so a driver has nothing to send.
TEST(HandshakeCoreTest, StepsOutOfOrderAreRefused) {
  auto i = Initiator::Start({}).value();
  EXPECT_TRUE(i.Confirm().error().Is(ErrOutOfOrder));
  EXPECT_TRUE(i.OnVerdict(1).error().Is(ErrOutOfOrder));
  EXPECT_TRUE(i.OnConfirmR(Confirmation{}).error().Is(ErrOutOfOrder));
  EXPECT_TRUE(i.OnSignature(Bytes(64)).error().Is(ErrOutOfOrder));
  auto r = Responder::Start({}).value();
  EXPECT_TRUE(r.Agree().error().Is(ErrOutOfOrder));
  auto answer = r.OnConfirmI(Confirmation{});
  EXPECT_TRUE(answer.reply.empty());
  EXPECT_TRUE(answer.outcome.error().Is(ErrOutOfOrder));
}

}  // namespace
}  // namespace quillmoor::secure
