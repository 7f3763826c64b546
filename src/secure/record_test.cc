// Record sealing and opening on buffers.

#include "secure/record.h"

#include <gtest/gtest.h>

#include "secure/errors.h"

namespace quillmoor::secure {
namespace {

using base::Bytes;

// Only the first three key bytes are set; the rest are value-initialised to zero.
const RecordKey kKey{1, 2, 3};

// A kMaxRecordSize buffer fits any legal plaintext. If sealing fails, the EXPECT records the test
// failure and an empty record is returned.
Bytes SealOne(RecordSealer& s, size_t n, uint8_t fill = 0x5a) {
  Bytes plain(n, fill);
  Bytes out(kMaxRecordSize);
  auto size = s.Seal(plain, out);
  EXPECT_TRUE(size);
  out.resize(size.value_or(0));
  return out;
}

// The record is taken by value because Open decrypts in place. Its first four bytes are the header
// and the rest is the body.
base::Result<Bytes> OpenOne(RecordOpener& o, Bytes record) {
  auto plain = o.Open(base::ByteSpan(record).first(4), base::MutableByteSpan(record).subspan(4));
  if (!plain) return base::Fail(plain.error());
  return Bytes(plain->begin(), plain->end());
}

TEST(RecordTest, NonceIsFourZerosAndBigEndianCounter) {
  EXPECT_EQ(base::HexEncode(NonceFor(0)), "000000000000000000000000");
  // The counter's eight bytes appear unchanged after the four zero bytes, which shows the
  // big-endian order.
  EXPECT_EQ(base::HexEncode(NonceFor(0x0102030405060708)), "000000000102030405060708");
}

// The cases sit on both sides of each bound (15/16 and 32784/32785), plus large values that must
// also be refused.
TEST(RecordTest, BodyLengthBounds) {
  struct Case {
    uint32_t len;
    bool ok;
  } cases[] = {{0, false},     {15, false},    {16, true},
               {17, true},     {32784, true},  {32785, false},
               {0x7fffffff, false}, {0xffffffff, false}};
  for (const auto& c : cases) {
    uint8_t h[4];
    base::StoreBE32(h, c.len);
    auto len = RecordOpener::BodyLength(h);
    EXPECT_EQ(len.has_value(), c.ok) << c.len;
    if (len) {
      EXPECT_EQ(*len, c.len);
    } else {
      EXPECT_TRUE(len.error().Is(ErrFrame));
    }
  }
}

TEST(RecordTest, RoundTripsSizesInOrder) {
  auto sealer = RecordSealer::Create(kKey).value();
  auto opener = RecordOpener::Create(kKey).value();
  // Each record is filled with its own size cast to a byte, for example 1000 gives 0xE8, so one
  // record's plaintext cannot pass for another's.
  for (size_t n : {size_t{0}, size_t{1}, size_t{1000}, kMaxRecordPlaintext}) {
    Bytes rec = SealOne(sealer, n, static_cast<uint8_t>(n));
    // A record is 4 header bytes plus 16 tag bytes larger than its plaintext, and its header
    // announces plaintext + 16.
    ASSERT_EQ(rec.size(), n + 20);
    EXPECT_EQ(base::LoadBE32(rec.data()), n + 16);
    auto plain = OpenOne(opener, rec);
    ASSERT_TRUE(plain) << n;
    EXPECT_EQ(*plain, Bytes(n, static_cast<uint8_t>(n)));
  }
  // Four successful records leave both counters at 4.
  EXPECT_EQ(sealer.Seq(), 4u);
  EXPECT_EQ(opener.Seq(), 4u);
}

TEST(RecordTest, SealRefusesOversizeChunkOrShortBuffer) {
  auto sealer = RecordSealer::Create(kKey).value();
  // The output buffer is large enough, so only the plaintext limit can reject big. short_out is
  // one byte under the 30 bytes a 10-byte plaintext needs.
  Bytes big(kMaxRecordPlaintext + 1), out(kMaxRecordSize + 20);
  EXPECT_FALSE(sealer.Seal(big, out));
  Bytes small(10), short_out(29);
  EXPECT_FALSE(sealer.Seal(small, short_out));
  // Neither refusal advanced the counter.
  EXPECT_EQ(sealer.Seq(), 0u);
}

// Every kind of tampering is an integrity failure, and the direction stays broken.
TEST(RecordTest, TamperedRepeatedOrReorderedRecordsFail) {
  enum Kind { kFlipBody, kFlipTag, kRepeat, kReorder, kOtherKey };
  for (Kind kind : {kFlipBody, kFlipTag, kRepeat, kReorder, kOtherKey}) {
    auto sealer = RecordSealer::Create(kKey).value();
    // kOtherKey opens with a key that differs from kKey, so even an untouched record fails.
    auto opener = RecordOpener::Create(kind == kOtherKey ? RecordKey{9} : kKey).value();
    Bytes r0 = SealOne(sealer, 100), r1 = SealOne(sealer, 100), r2 = SealOne(sealer, 100);
    std::vector<Bytes> feed;
    switch (kind) {
      // Byte 54 lies inside the ciphertext: the body starts at offset 4 and carries 100 ciphertext
      // bytes.
      case kFlipBody: r0[4 + 50] ^= 0x10; feed = {r0}; break;
      case kFlipTag: r0.back() ^= 0x01; feed = {r0}; break;
      // kRepeat's second copy is opened under nonce 1, and kReorder's r1 under nonce 0, so both
      // fail authentication.
      case kRepeat: feed = {r0, r0}; break;
      case kReorder: feed = {r1}; break;
      case kOtherKey: feed = {r0}; break;
    }
    // Starting from a success value makes the ASSERT_FALSE below prove that a failure really
    // happened.
    base::Result<Bytes> last = Bytes{};
    for (const Bytes& r : feed) last = OpenOne(opener, r);
    ASSERT_FALSE(last) << kind;
    EXPECT_TRUE(last.error().Is(ErrIntegrity)) << kind;
    // Out of step for good: even the next genuine record is refused.
    auto after = OpenOne(opener, r2);
    ASSERT_FALSE(after) << kind;
    EXPECT_TRUE(after.error().Is(ErrIntegrity)) << kind;
  }
}

TEST(RecordTest, HeaderThatDisagreesWithBodyIsAFrameError) {
  auto sealer = RecordSealer::Create(kKey).value();
  auto opener = RecordOpener::Create(kKey).value();
  Bytes r = SealOne(sealer, 40);
  // The header announces 56 bytes (40 + 16) but the body has 30, so the mismatch fails as ErrFrame
  // before any decryption and latches.
  auto plain = opener.Open(base::ByteSpan(r).first(4), base::MutableByteSpan(r).subspan(4, 30));
  ASSERT_FALSE(plain);
  EXPECT_TRUE(plain.error().Is(ErrFrame));
  EXPECT_TRUE(opener.Failure().has_value());
}

}  // namespace
}  // namespace quillmoor::secure
