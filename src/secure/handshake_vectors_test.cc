// Known-answer values for the handshake and the records, computed outside this
// code base by testing/make_vectors.py (Python's cryptography package). Both
// ends of a connection run the same code, so the other tests pass whatever the
// schedule does as long as both ends do it alike; these pin the bytes.

#include <gtest/gtest.h>

#include <string_view>

#include "crypto/ed25519.h"
#include "crypto/x25519.h"
#include "secure/handshake_core.h"
#include "secure/record.h"

namespace quillmoor::secure {
namespace {

using base::Bytes;

// Output of make_vectors.py.
namespace v {
// The checks below compare strings, so HexOf must produce this same lower-case form.
constexpr std::string_view i_priv = "01080f161d242b323940474e555c636a71787f868d949ba2a9b0b7bec5ccd3da";
constexpr std::string_view r_priv = "c8d3dee9f4ff0a15202b36414c57626d78838e99a4afbac5d0dbe6f1fc07121d";
constexpr std::string_view i_pub = "c8feca81be196cdf2cadeabf13c4903d7632dce4955aa68b6e5d9adef54e2616";
constexpr std::string_view r_pub = "79a6dd1b10f740885586592a1fc1958af8015756941dd8626d72cda384aa4f12";
constexpr std::string_view shared = "4a85b92eea536cd1f0d10812e77af48170d63d9024fc857fa3bae82fb7acce10";
// A hello vector is 104 hex digits, 52 bytes; the test checks that its bytes 4-35 equal i_pub.
constexpr std::string_view hello_i =
    "4d445331c8feca81be196cdf2cadeabf13c4903d7632dce4955aa68b6e5d9adef54e2616101112131415161718191a"
    "1b1c1d1e1f";
constexpr std::string_view hello_r =
    "4d44533179a6dd1b10f740885586592a1fc1958af8015756941dd8626d72cda384aa4f12a0a1a2a3a4a5a6a7a8a9aa"
    "abacadaeaf";
constexpr std::string_view label = "session|00112233445566778899aabbccddeeff";
constexpr std::string_view psk = "adaaca397ffafe278036ea68a7c062f3024b1f0be828930adecfa49a01788f35";
constexpr std::string_view transcript =
    "a1d46b44ca6accbc7e971dbd320e538d62ef47b764f72a5b616eab87ec1b8610";
constexpr std::string_view key_i2r = "118fc7850f26524172218339de1224b2bc0946e0c7e88e62c384723b76dcba3a";
constexpr std::string_view key_r2i = "8ba7f47ff21414aa7d0bcdba72f9288f237b945c519db62f033c44f202903276";
constexpr std::string_view confirm_i =
    "dc814edfa4fc45ebe38f98dfbfc023f4df2671fac06f876ad8ae130e6dd18ddf";
constexpr std::string_view confirm_r =
    "54ec5d97a1358bd26eb421a254ce985d6a56a4387f585f9ce4cc83ee571fdce1";
constexpr std::string_view empty_key_confirm_i =
    "b6e5f2a4975b7ac94a7eba292a134e0f853986daaff522c025b7e485cbb18f5a";
constexpr std::string_view empty_key_key_i2r =
    "15a55f735bfe9ba45a178c3d0361e754b7e221d66f025a1cf207aa32c2388133";
constexpr std::string_view server_seed =
    "404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f";
constexpr std::string_view server_pub =
    "2543b92ff1095511476adc8369db6ddc933665a11978dda1404ee1066ca9559d";
constexpr std::string_view control_transcript =
    "9b38f9ec33bbfcd5c814aa41dfa3a8bb8a48a2801a70b62e0aa91060af62ddaa";
constexpr std::string_view control_signature =
    "b1b217264ab0fc268facaa75c9c881b074acbaf7a04a3ed84a7b9a9ef15ee52aa45388dfe68b6af0de834ca36dd6c4"
    "7216adf86b4049b2bdc8819e20a530f00c";
// Whole sealed records in hex, header included, for record 0 or 1 of their direction as each name
// says.
constexpr std::string_view i2r_record0_hello = "00000015899bdb4a96600b90c4cb202d3f6a420719c1dc3689";
constexpr std::string_view i2r_record1_empty = "000000106e0b5e7a2c915617d7662f60c9f5b96e";
constexpr std::string_view r2i_record0_ok = "000000122e8d414303ae74637403b0121a15a5115c2c";
}  // namespace v

// A bad hex string is recorded as a test failure, and whatever HexDecode left in out is returned.
Bytes Hex(std::string_view hex) {
  Bytes out;
  EXPECT_TRUE(base::HexDecode(hex, out)) << hex;
  return out;
}

// Copies at most the array's size, so a short string leaves zero bytes at the end and a long one
// is cut, with the size mismatch reported.
template <typename A>
A Arr(std::string_view hex) {
  A a{};
  Bytes b = Hex(hex);
  EXPECT_EQ(b.size(), a.size()) << hex;
  std::copy_n(b.begin(), std::min(a.size(), b.size()), a.begin());
  return a;
}

// Comparing hex strings shows readable values when a check fails.
std::string HexOf(base::ByteSpan b) { return base::HexEncode(b); }

// Both orders of X25519 must reach the same shared secret; the transcript takes the initiator's
// hello first, and the schedule is pinned both with the key and with no key at all.
TEST(HandshakeVectors, KeyAgreementTranscriptAndSchedule) {
  const auto i_priv = Arr<crypto::X25519Key>(v::i_priv);
  const auto r_priv = Arr<crypto::X25519Key>(v::r_priv);
  EXPECT_EQ(HexOf(crypto::X25519PublicFrom(i_priv).value()), v::i_pub);
  EXPECT_EQ(HexOf(crypto::X25519PublicFrom(r_priv).value()), v::r_pub);
  const auto shared = crypto::X25519Shared(i_priv, Arr<crypto::X25519Key>(v::r_pub)).value();
  EXPECT_EQ(HexOf(shared), v::shared);
  EXPECT_EQ(HexOf(crypto::X25519Shared(r_priv, Arr<crypto::X25519Key>(v::i_pub)).value()),
            v::shared);

  const auto hi = Arr<Hello>(v::hello_i);
  const auto hr = Arr<Hello>(v::hello_r);
  EXPECT_EQ(HexOf(HelloPublicKey(hi)), v::i_pub);
  const crypto::Digest t = Transcript(v::label, hi, hr);
  EXPECT_EQ(HexOf(t), v::transcript);

  // One Schedule call yields all four outputs; checking each one separately shows which expansion
  // differs.
  const KeySchedule ks = Schedule(shared, t, Hex(v::psk)).value();
  EXPECT_EQ(HexOf(ks.key_i2r), v::key_i2r);
  EXPECT_EQ(HexOf(ks.key_r2i), v::key_r2i);
  EXPECT_EQ(HexOf(ks.confirm_i), v::confirm_i);
  EXPECT_EQ(HexOf(ks.confirm_r), v::confirm_r);

  const KeySchedule none = Schedule(shared, t, {}).value();  // no pre-shared key
  EXPECT_EQ(HexOf(none.confirm_i), v::empty_key_confirm_i);
  EXPECT_EQ(HexOf(none.key_i2r), v::empty_key_key_i2r);
}

// Ed25519 signing is deterministic, so a fixed key and transcript give one exact signature to
// compare; the transcript here uses the label "control" over the same two hellos.
TEST(HandshakeVectors, ServerSignsTheControlTranscript) {
  const auto key = crypto::Ed25519FromSeed(Arr<crypto::Ed25519Seed>(v::server_seed)).value();
  EXPECT_EQ(HexOf(crypto::Ed25519PublicOf(key)), v::server_pub);
  const crypto::Digest t =
      Transcript("control", Arr<Hello>(v::hello_i), Arr<Hello>(v::hello_r));
  EXPECT_EQ(HexOf(t), v::control_transcript);
  EXPECT_EQ(HexOf(crypto::Ed25519Sign(key, t).value()), v::control_signature);
}

TEST(HandshakeVectors, RecordsSealAndOpenAsComputedElsewhere) {
  // The 64-bit counter fills the last 8 bytes of the 12-byte nonce, big-endian, after four zero
  // bytes.
  EXPECT_EQ(HexOf(NonceFor(0x0102030405060708)), "000000000102030405060708");
  struct Case {
    std::string_view key;
    std::string_view plain;
    std::string_view record;  // the record numbered by its position
  };
  // Each inner list shares one key; a fresh sealer and opener are made for each direction, so
  // record numbers restart at zero and the two i2r records must be sealed in this order.
  const std::vector<std::vector<Case>> directions = {
      {{v::key_i2r, "hello", v::i2r_record0_hello}, {v::key_i2r, "", v::i2r_record1_empty}},
      {{v::key_r2i, "ok", v::r2i_record0_ok}},
  };
  for (const auto& records : directions) {
    const auto key = Arr<RecordKey>(records[0].key);
    auto sealer = RecordSealer::Create(key).value();
    auto opener = RecordOpener::Create(key).value();
    for (const Case& c : records) {
      SCOPED_TRACE(c.record);
      // The buffer starts at the largest record size and is cut to the length Seal reports.
      Bytes out(kMaxRecordSize);
      auto n = sealer.Seal(base::AsBytes(c.plain), out);
      ASSERT_TRUE(n);
      out.resize(*n);
      EXPECT_EQ(HexOf(out), c.record);

      // Opens the expected bytes rather than the sealed copy: the header is the first
      // kRecordHeaderSize bytes and the rest is passed as a writable span for the body.
      Bytes theirs = Hex(c.record);
      auto plain = opener.Open(base::ByteSpan(theirs).first(kRecordHeaderSize),
                               base::MutableByteSpan(theirs).subspan(kRecordHeaderSize));
      ASSERT_TRUE(plain) << plain.error().Text();
      EXPECT_EQ(base::AsChars(*plain), c.plain);
    }
  }
}

// The state machines use the schedule pinned above: confirm-i, confirm-r and
// the direction of each key, against a peer whose ephemeral key is the vectors'.
TEST(HandshakeVectors, InitiatorUsesTheScheduleAsSpecified) {
  const Bytes key = Hex(v::psk);
  auto i = Initiator::Start({.Label = std::string(v::label), .PSK = key}).value();
  const auto hr = Arr<Hello>(v::hello_r);
  ASSERT_TRUE(i.OnPeerHello(hr));
  // The initiator's own key pair is fresh, so the shared secret is computed from the responder's
  // side, with r_priv and the initiator's public key.
  const auto shared =
      crypto::X25519Shared(Arr<crypto::X25519Key>(v::r_priv), HelloPublicKey(i.OwnHello()))
          .value();
  const crypto::Digest t = Transcript(v::label, i.OwnHello(), hr);
  const KeySchedule want = Schedule(shared, t, key).value();

  auto confirm = i.Confirm();
  ASSERT_TRUE(confirm);
  EXPECT_EQ(*confirm, want.confirm_i);
  // No responder runs here; verdict 1 is handed in directly.
  ASSERT_TRUE(i.OnVerdict(1));
  auto est = i.OnConfirmR(want.confirm_r);
  ASSERT_TRUE(est) << est.error().Text();
  EXPECT_EQ(est->binding, t);
  // The initiator sends with key_i2r and receives with key_r2i.
  EXPECT_EQ(est->send_key, want.key_i2r);
  EXPECT_EQ(est->recv_key, want.key_r2i);
}

TEST(HandshakeVectors, ResponderUsesTheScheduleAsSpecified) {
  const Bytes key = Hex(v::psk);
  const auto server = crypto::Ed25519FromSeed(Arr<crypto::Ed25519Seed>(v::server_seed)).value();
  // The vectors' key is the second candidate, after a one-byte decoy, so the responder must report
  // index 1.
  auto r = Responder::Start({.Label = std::string(v::label),
                             .PSKs = {Bytes{'x'}, key},
                             .Identity = server})
               .value();
  const auto hi = Arr<Hello>(v::hello_i);
  auto reply = r.OnPeerHello(hi);
  ASSERT_TRUE(reply);
  // With an Identity the reply is the 52-byte hello followed by the 64-byte signature over the
  // transcript.
  ASSERT_EQ(reply->size(), kHelloSize + kSignatureSize);
  Hello hr;
  std::copy_n(reply->begin(), kHelloSize, hr.begin());
  EXPECT_EQ(base::AsChars(base::ByteSpan(hr).first(4)), "MDS1");
  const crypto::Digest t = Transcript(v::label, hi, hr);
  crypto::Ed25519Signature sig;
  std::copy_n(reply->begin() + kHelloSize, kSignatureSize, sig.begin());
  EXPECT_TRUE(crypto::Ed25519Verify(Arr<crypto::Ed25519PublicKey>(v::server_pub), t, sig));

  ASSERT_TRUE(r.Agree());
  // The responder's key pair is fresh, so the shared secret is computed from the initiator's side,
  // with i_priv and the public key in R's hello.
  const auto shared =
      crypto::X25519Shared(Arr<crypto::X25519Key>(v::i_priv), HelloPublicKey(hr)).value();
  const KeySchedule want = Schedule(shared, t, key).value();
  auto answer = r.OnConfirmI(want.confirm_i);
  // The expected reply is the verdict byte 1 followed by confirm-r.
  Bytes expected_reply{1};
  expected_reply.insert(expected_reply.end(), want.confirm_r.begin(), want.confirm_r.end());
  EXPECT_EQ(answer.reply, expected_reply);
  ASSERT_TRUE(answer.outcome) << answer.outcome.error().Text();
  EXPECT_EQ(answer.outcome->matched, 1);
  EXPECT_EQ(answer.outcome->binding, t);
  // Keys mirror the initiator's: the responder sends with key_r2i and receives with key_i2r.
  EXPECT_EQ(answer.outcome->send_key, want.key_r2i);
  EXPECT_EQ(answer.outcome->recv_key, want.key_i2r);
}

}  // namespace
}  // namespace quillmoor::secure
