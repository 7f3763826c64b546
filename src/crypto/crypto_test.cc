// Published test vectors for every primitive, plus the failure paths that
// callers rely on (low-order X25519 points, GCM tampering, bad signatures).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypto/ed25519.h"
#include "crypto/gcm.h"
#include "crypto/mac.h"
#include "crypto/random.h"
#include "crypto/sha256.h"
#include "crypto/x25519.h"

namespace quillmoor::crypto {
namespace {

using base::Bytes;

// Decodes hex into bytes and records a failure on malformed hex; an empty string gives no bytes,
// which the empty plaintext and aad cases use.
Bytes H(std::string_view hex) {
  Bytes out;
  EXPECT_TRUE(base::HexDecode(hex, out)) << hex;
  return out;
}

// A fixed-size array from hex. A wrong length fails the test, and copy_n copies at most N bytes,
// so a longer text cannot overrun out.
template <size_t N>
std::array<uint8_t, N> A(std::string_view hex) {
  Bytes b = H(hex);
  std::array<uint8_t, N> out{};
  EXPECT_EQ(b.size(), N) << hex;
  std::copy_n(b.begin(), std::min(N, b.size()), out.begin());
  return out;
}

Bytes Str(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes Fill(size_t n, uint8_t v) { return Bytes(n, v); }
// Consecutive byte values starting at from, wrapping past 0xFF through the uint8_t cast;
// Ramp(0xf0, 10) gives f0 through f9.
Bytes Ramp(uint8_t from, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
  return b;
}
// The expected values are lowercase hex, so the comparisons need HexEncode to produce lowercase.
std::string Hex(base::ByteSpan b) { return base::HexEncode(b); }

// FIPS 180-4 examples.
TEST(Sha256Test, PublishedVectors) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The million-byte case exercises many blocks; the message size identifies the case in a
  // failure.
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(Sha256(base::AsBytes(c.message))), c.digest) << c.message.size();
  }
}

TEST(Sha256Test, IncrementalMatchesOneShotAndRestartsAfterFinal) {
  // 100003 is not a multiple of the 64-byte SHA-256 block, so the last block is partial.
  const std::string data(100003, 'q');
  Sha256Hasher h;
  // Uneven pieces, including empty ones, as a file reader would produce.
  for (size_t off = 0, step = 0; off < data.size(); off += step) {
    // Each piece size comes from the offset and is capped by what remains: at offset 0 it is 13,
    // and at offset 13 it is (91 + 13) % 4099 = 104.
    step = std::min<size_t>(data.size() - off, (off * 7 + 13) % 4099);
    h.Update(base::AsBytes(std::string_view(data).substr(off, step)));
  }
  // Streaming the pieces must give exactly the one-shot digest.
  EXPECT_EQ(h.Final(), Sha256(base::AsBytes(data)));
  // Final resets the hasher, so hashing "abc" afterwards must give the plain "abc" digest and not
  // a continuation.
  h.Update(base::AsBytes("abc"));
  EXPECT_EQ(Hex(h.Final()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // After the second Final the state is fresh again, so the moved-to object gives the digest of
  // empty input, showing the move carries the state.
  Sha256Hasher moved = std::move(h);
  EXPECT_EQ(Hex(moved.Final()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// RFC 4231 test cases 1, 2, 3, 6 and 7.
TEST(HmacSha256Test, Rfc4231Vectors) {
  struct Case {
    Bytes key, data;
    const char* mac;
  } cases[] = {
      {Fill(20, 0x0b), Str("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {Str("Jefe"), Str("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {Fill(20, 0xaa), Fill(50, 0xdd),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {Fill(131, 0xaa), Str("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {Fill(131, 0xaa),
       Str("This is a test using a larger than block-size key and a larger than block-size "
           "data. The key needs to be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  // The 131-byte keys are longer than the 64-byte block and must be hashed first, which covers
  // that path; the 20-byte keys are used as they are.
  for (const auto& c : cases) EXPECT_EQ(Hex(HmacSha256(c.key, c.data)), c.mac);
}

TEST(HmacSha256Test, EmptyKeyAndData) {
  // HMAC-SHA-256 with an empty key of the empty message (a widely published value).
  EXPECT_EQ(Hex(HmacSha256({}, {})),
            "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

// RFC 5869 test cases 1-3.
TEST(HkdfTest, Rfc5869Vectors) {
  struct Case {
    Bytes ikm, salt, info;
    const char* prk;
    const char* okm;
  } cases[] = {
      {Fill(22, 0x0b), Ramp(0x00, 13), Ramp(0xf0, 10),
       "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {Ramp(0x00, 80), Ramp(0x60, 80), Ramp(0xb0, 80),
       "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c6"
       "5e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {Fill(22, 0x0b), {}, {}, "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    // Case 3 passes an empty salt and empty info.
    const Digest prk = HkdfExtract(c.salt, c.ikm);
    EXPECT_EQ(Hex(prk), c.prk);
    // The output length comes from the expected hex: 42 bytes for cases 1 and 3, 82 for case 2.
    Bytes okm(std::string_view(c.okm).size() / 2);
    ASSERT_TRUE(HkdfExpand(prk, c.info, okm));
    EXPECT_EQ(Hex(okm), c.okm);
  }
}

TEST(HkdfTest, ExpandRefusesOverlongOutputAndShortKey) {
  const Digest prk = HkdfExtract({}, Fill(32, 1));
  // 255 × 32 = 8160 bytes is the most HKDF-Expand can produce with SHA-256; one byte more must be
  // refused.
  Bytes too_long(255 * 32 + 1);
  EXPECT_FALSE(HkdfExpand(prk, {}, too_long));
  Bytes out(32);
  // A 16-byte pseudorandom key, shorter than one digest, is refused as well.
  EXPECT_FALSE(HkdfExpand(Fill(16, 1), {}, out));
}

TEST(Pbkdf2Test, PublishedVectors) {
  struct Case {
    std::string password, salt;
    uint32_t iterations;
    const char* key;
  } cases[] = {
      {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
      {"password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
      {"password", "salt", 4096,
       "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
      // RFC 7914, section 11.
      {"passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b3"
       "9d77ef317c71b845b1e30bd509112041d3a19783"},
  };
  for (const auto& c : cases) {
    // The output length comes from the expected hex: 40 bytes in the fourth case and 64 in the RFC
    // 7914 case, so outputs longer than one 32-byte block are covered.
    Bytes out(std::string_view(c.key).size() / 2);
    ASSERT_TRUE(Pbkdf2Sha256(base::AsBytes(c.password), base::AsBytes(c.salt), c.iterations, out));
    EXPECT_EQ(Hex(out), c.key) << c.password << " " << c.iterations;
  }
  Bytes out(32);
  // Zero iterations are refused.
  EXPECT_FALSE(Pbkdf2Sha256(base::AsBytes("p"), base::AsBytes("s"), 0, out));
}

// RFC 7748 sections 5.2 and 6.1.
TEST(X25519Test, Rfc7748Vectors) {
  struct Case {
    const char* scalar;
    const char* u;
    const char* out;
  } cases[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
  };
  for (const auto& c : cases) {
    // X25519Shared returns a Result because it can refuse certain peer points, as the low-order
    // test shows.
    auto shared = X25519Shared(A<32>(c.scalar), A<32>(c.u));
    ASSERT_TRUE(shared) << shared.error().Text();
    EXPECT_EQ(Hex(*shared), c.out);
  }
}

TEST(X25519Test, Rfc7748DiffieHellman) {
  const auto alice = A<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const auto bob = A<32>("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  // Each public key is derived from its private scalar; both sides' shared secrets must then equal
  // each other and the published value.
  auto alice_pub = X25519PublicFrom(alice);
  auto bob_pub = X25519PublicFrom(bob);
  ASSERT_TRUE(alice_pub && bob_pub);
  EXPECT_EQ(Hex(*alice_pub), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(Hex(*bob_pub), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const char* shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  EXPECT_EQ(Hex(X25519Shared(alice, *bob_pub).value()), shared);
  EXPECT_EQ(Hex(X25519Shared(bob, *alice_pub).value()), shared);
}

TEST(X25519Test, LowOrderPointsAreRefused) {
  auto pair = X25519Generate();
  ASSERT_TRUE(pair);
  // Points of order 1, 2, 4 and 8 (and their non-canonical encodings) all give
  // an all-zero shared secret.
  const char* low_order[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0100000000000000000000000000000000000000000000000000000000000000",
      "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
      "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
  };
  for (const char* p : low_order) {
    // Each of these points must be refused with ErrX25519LowOrder, whatever the private key.
    auto shared = X25519Shared(pair->private_key, A<32>(p));
    ASSERT_FALSE(shared) << p;
    EXPECT_TRUE(shared.error().Is(ErrX25519LowOrder)) << p;
  }
}

TEST(X25519Test, GeneratedPairsAgree) {
  auto a = X25519Generate();
  auto b = X25519Generate();
  ASSERT_TRUE(a && b);
  // Two fresh pairs must differ, and each public key must be the one derived from its private key.
  EXPECT_NE(a->private_key, b->private_key);
  EXPECT_EQ(X25519PublicFrom(a->private_key).value(), a->public_key);
  EXPECT_EQ(X25519Shared(a->private_key, b->public_key).value(),
            X25519Shared(b->private_key, a->public_key).value());
}

// RFC 8032 section 7.1, tests 1-3.
TEST(Ed25519Test, Rfc8032Vectors) {
  struct Case {
    const char* seed;
    const char* pub;
    const char* message;
    const char* sig;
  } cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
       "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
       "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
       "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (const auto& c : cases) {
    // The private key is the 32-byte seed followed by the 32-byte public key, as the next check
    // shows.
    auto priv = Ed25519FromSeed(A<32>(c.seed));
    ASSERT_TRUE(priv);
    EXPECT_EQ(Hex(*priv), std::string(c.seed) + c.pub);
    EXPECT_EQ(Hex(Ed25519PublicOf(*priv)), c.pub);
    // The messages are given in hex: empty, one byte and two bytes.
    const Bytes msg = H(c.message);
    auto sig = Ed25519Sign(*priv, msg);
    ASSERT_TRUE(sig);
    // Ed25519 signing is deterministic, so the exact published signature must come out.
    EXPECT_EQ(Hex(*sig), c.sig);
    EXPECT_TRUE(Ed25519Verify(A<32>(c.pub), msg, A<64>(c.sig)));
  }
}

TEST(Ed25519Test, VerifyRejectsChangedMessageSignatureOrKey) {
  auto priv = Ed25519Generate();
  auto other = Ed25519Generate();
  ASSERT_TRUE(priv && other);
  const Bytes msg = Str("transcript");
  const Ed25519Signature sig = Ed25519Sign(*priv, msg).value();
  const Ed25519PublicKey pub = Ed25519PublicOf(*priv);
  EXPECT_TRUE(Ed25519Verify(pub, msg, sig));

  Bytes msg2 = msg;
  msg2[0] ^= 1;
  EXPECT_FALSE(Ed25519Verify(pub, msg2, sig));
  Ed25519Signature sig2 = sig;
  // Flips one bit in the last byte, which lies in the second half of the 64-byte signature.
  sig2[63] ^= 0x40;
  EXPECT_FALSE(Ed25519Verify(pub, msg, sig2));
  EXPECT_FALSE(Ed25519Verify(Ed25519PublicOf(*other), msg, sig));
  EXPECT_FALSE(Ed25519Verify(Ed25519PublicKey{}, msg, sig));
}

// The AES-256 cases (13-16) of the published GCM test vectors (NIST SP 800-38D).
TEST(Aes256GcmTest, PublishedVectors) {
  const char* k15 = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
  const char* p15 =
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
  const char* c15 =
      "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
      "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad";
  // Cases 13 and 14 have empty and 16-byte plaintexts. Cases 15 and 16 share a key and nonce; 16
  // adds aad and keeps only the first 120 hex characters of the texts, 60 bytes, which is not a
  // multiple of the 16-byte AES block.
  struct Case {
    std::string key, nonce, plain, aad, cipher, tag;
  } cases[] = {
      {std::string(64, '0'), std::string(24, '0'), "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {std::string(64, '0'), std::string(24, '0'), std::string(32, '0'), "",
       "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
      {k15, "cafebabefacedbaddecaf888", p15, "", c15, "b094dac5d93471bdec1a502270e3cc6c"},
      {k15, "cafebabefacedbaddecaf888", std::string(p15, 120),
       "feedfacedeadbeeffeedfacedeadbeefabaddad2", std::string(c15, 120),
       "76fc6ece0f4e1768cddf8853bb2d551b"},
  };
  for (const auto& c : cases) {
    // Each case checks in-place sealing, out-of-place sealing and opening, all with one context.
    auto gcm = Aes256Gcm::Create(A<32>(c.key));
    ASSERT_TRUE(gcm);
    const auto nonce = A<12>(c.nonce);
    const Bytes aad = H(c.aad);
    Bytes data = H(c.plain);
    const Bytes plain = data;
    std::array<uint8_t, 16> tag{};
    // Seal overwrites data with the ciphertext and writes the 16-byte tag.
    ASSERT_TRUE(gcm->Seal(nonce, aad, data, tag));
    EXPECT_EQ(Hex(data), c.cipher);
    EXPECT_EQ(Hex(tag), c.tag);
    // Out of place gives the same.
    Bytes out(plain.size());
    std::array<uint8_t, 16> tag2{};
    ASSERT_TRUE(gcm->Seal(nonce, aad, plain, out, tag2));
    EXPECT_EQ(out, data);
    EXPECT_EQ(tag2, tag);
    // The same context opens again (direction switches without re-keying).
    ASSERT_TRUE(gcm->Open(nonce, aad, data, tag));
    EXPECT_EQ(Hex(data), c.plain);
  }
}

TEST(Aes256GcmTest, TamperingIsDetectedAndPlaintextWiped) {
  auto gcm = Aes256Gcm::Create(Aes256Gcm::Key{7});
  ASSERT_TRUE(gcm);
  const Aes256Gcm::Nonce nonce{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const Bytes aad = {0, 0, 0, 21};
  const Bytes plain = Str("five secret words here");
  Bytes sealed = plain;
  std::array<uint8_t, 16> tag{};
  ASSERT_TRUE(gcm->Seal(nonce, aad, sealed, tag));

  struct Change {
    const char* what;
    size_t data_bit, aad_bit, tag_bit, nonce_bit;  // SIZE_MAX: unchanged
  } changes[] = {
      {"data", 5, SIZE_MAX, SIZE_MAX, SIZE_MAX},
      {"aad", SIZE_MAX, 31, SIZE_MAX, SIZE_MAX},
      {"tag", SIZE_MAX, SIZE_MAX, 127, SIZE_MAX},
      {"nonce", SIZE_MAX, SIZE_MAX, SIZE_MAX, 95},
  };
  // Bit n is bit n % 8 of byte n / 8. Bit 5 is in data byte 0, while 31, 127 and 95 are the top
  // bits of aad byte 3, tag byte 15 and nonce byte 11, the last byte of each.
  auto flip = [](auto& buf, size_t bit) {
    if (bit != SIZE_MAX) buf[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
  };
  for (const auto& ch : changes) {
    // Fresh copies on each pass, so exactly one input differs from what was sealed.
    Bytes data = sealed, a = aad;
    auto t = tag;
    auto n = nonce;
    flip(data, ch.data_bit);
    flip(a, ch.aad_bit);
    flip(t, ch.tag_bit);
    flip(n, ch.nonce_bit);
    auto st = gcm->Open(n, a, data, t);
    ASSERT_FALSE(st) << ch.what;
    EXPECT_TRUE(st.error().Is(ErrAuthentication)) << ch.what;
    // A failed Open must zero the buffer and not leave unauthenticated plaintext in it.
    EXPECT_EQ(data, Bytes(data.size(), 0)) << ch.what;
  }
  // The context still works after failures.
  Bytes data = sealed;
  // Failures leave the context usable: the unchanged inputs still open to the original plaintext.
  ASSERT_TRUE(gcm->Open(nonce, aad, data, tag));
  EXPECT_EQ(data, plain);
}

TEST(RandomTest, FillsAndDiffers) {
  Bytes a(64), b(64);
  ASSERT_TRUE(RandomBytes(a));
  ASSERT_TRUE(RandomBytes(b));
  // Two 64-byte draws must differ, and neither may be all zero.
  EXPECT_NE(a, b);
  EXPECT_NE(a, Bytes(64, 0));
  // An empty buffer is a successful no-op.
  EXPECT_TRUE(RandomBytes({}));
}

TEST(ConstantTimeEqualTest, ComparesLengthAndContents) {
  EXPECT_TRUE(ConstantTimeEqual(Str("abc"), Str("abc")));
  EXPECT_TRUE(ConstantTimeEqual({}, {}));
  EXPECT_FALSE(ConstantTimeEqual(Str("abc"), Str("abd")));
  // Different lengths compare unequal, even when one is a prefix of the other.
  EXPECT_FALSE(ConstantTimeEqual(Str("abc"), Str("ab")));
  EXPECT_FALSE(ConstantTimeEqual(Str("abc"), {}));
}

}  // namespace
}  // namespace quillmoor::crypto
