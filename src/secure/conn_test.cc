// Conn's record framing, against a scripted carrier: what goes out on each
// write call, and how each kind of incoming byte sequence is read.

#include "secure/conn.h"

#include <gtest/gtest.h>

#include "secure/errors.h"
#include "secure/testing_streams.h"

namespace quillmoor::secure {
namespace {

using base::Bytes;
using fakes::ScriptedStream;

const RecordKey kOurs{0x11};    // we seal with it
const RecordKey kTheirs{0x22};  // the peer seals with it

struct Fixture {
  ScriptedStream* raw = nullptr;  // owned by conn
  std::unique_ptr<Conn> conn;
  RecordSealer peer_sealer = RecordSealer::Create(kTheirs).value();
  RecordOpener peer_opener = RecordOpener::Create(kOurs).value();

  Fixture() {
    std::unique_ptr<base::Stream> s = std::make_unique<ScriptedStream>();
    raw = static_cast<ScriptedStream*>(s.get());
    Established est;
    est.send_key = kOurs;
    est.recv_key = kTheirs;
    est.matched = 3;
    est.binding.fill(7);
    conn = Conn::Create(s, est).value();
  }

  // A record of the peer carrying `plain`.
  Bytes PeerRecord(const Bytes& plain) {
    Bytes out(kMaxRecordSize);
    out.resize(peer_sealer.Seal(plain, out).value());
    return out;
  }
  // A header announcing `len` followed by `body_size` bytes of zeros.
  static Bytes RawRecord(uint32_t len, size_t body_size) {
    Bytes r(4 + body_size);
    base::StoreBE32(r.data(), len);
    return r;
  }
  base::Result<Bytes> ReadSome(size_t cap = 65536) {
    Bytes buf(cap);
    auto n = conn->Read(buf);
    if (!n) return base::Fail(n.error());
    buf.resize(*n);
    return buf;
  }
};

Bytes Pattern(size_t n, uint32_t seed = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131 + seed) >> 3);
  return b;
}

TEST(ConnWriteTest, SplitsIntoRecordsWithOneWriteCallEach) {
  Fixture f;
  const Bytes data = Pattern(32769);
  ASSERT_EQ(f.conn->Write(data).value(), 32769u);
  const auto& writes = f.raw->writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(base::LoadBE32(writes[0].data()), 32784u);
  EXPECT_EQ(writes[0].size(), 32788u);
  EXPECT_EQ(base::LoadBE32(writes[1].data()), 17u);
  EXPECT_EQ(writes[1].size(), 21u);
  Bytes got;
  for (Bytes w : writes) {
    auto plain = f.peer_opener.Open(base::ByteSpan(w).first(4), base::MutableByteSpan(w).subspan(4));
    ASSERT_TRUE(plain);
    got.insert(got.end(), plain->begin(), plain->end());
  }
  EXPECT_EQ(got, data);
}

TEST(ConnWriteTest, EmptyWriteSendsNothingAndAccessorsHoldHandshakeValues) {
  Fixture f;
  EXPECT_EQ(f.conn->Write({}).value(), 0u);
  EXPECT_TRUE(f.raw->writes().empty());
  EXPECT_EQ(f.conn->Matched(), 3);
  EXPECT_EQ(f.conn->Binding()[31], 7);
  EXPECT_EQ(f.conn->RemoteAddr(), "script");
  f.conn->Close();
  EXPECT_TRUE(f.raw->closed());
}

TEST(ConnWriteTest, CarrierWriteFailureIsFinal) {
  Fixture f;
  f.raw->Close();  // the scripted carrier now refuses writes
  auto w = f.conn->Write(Pattern(10));
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().Is(base::ErrClosed));
  auto w2 = f.conn->Write(Pattern(10));
  ASSERT_FALSE(w2);
  EXPECT_TRUE(w2.error().Is(base::ErrClosed));
}

TEST(ConnReadTest, LengthFieldBounds) {
  struct Case {
    uint32_t len;
    bool frame_error;
  } cases[] = {{15, true}, {32785, true}, {0, true}, {0xffffffff, true}};
  for (const auto& c : cases) {
    Fixture f;
    f.raw->AddBytes(Fixture::RawRecord(c.len, 64));
    auto r = f.ReadSome();
    ASSERT_FALSE(r) << c.len;
    EXPECT_TRUE(r.error().Is(ErrFrame)) << c.len;
    EXPECT_EQ(r.error().Text(), "secure: frame inválido");
    // Out of step: later reads fail the same way without touching the carrier.
    const size_t reads = f.raw->reads();
    f.raw->AddBytes(f.PeerRecord(Pattern(5)));
    auto again = f.ReadSome();
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().Is(ErrFrame));
    EXPECT_EQ(f.raw->reads(), reads);
  }
}

TEST(ConnReadTest, EmptyAndLargestRecordsAreAccepted) {
  Fixture f;
  f.raw->AddBytes(f.PeerRecord({}));  // L = 16
  const Bytes big = Pattern(kMaxRecordPlaintext);
  f.raw->AddBytes(f.PeerRecord(big));  // L = 32,784
  auto empty = f.ReadSome();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto full = f.ReadSome();
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, big);
}

TEST(ConnReadTest, TamperingGivesIntegrityErrorForGood) {
  enum Kind { kBitFlip, kLengthChanged, kRepeated, kReordered };
  for (Kind kind : {kBitFlip, kLengthChanged, kRepeated, kReordered}) {
    SCOPED_TRACE(kind);
    Fixture f;
    Bytes r0 = f.PeerRecord(Pattern(100, 1));
    Bytes r1 = f.PeerRecord(Pattern(100, 2));
    Bytes r2 = f.PeerRecord(Pattern(100, 3));
    bool first_ok = false;
    switch (kind) {
      case kBitFlip:
        r0[4 + 37] ^= 0x04;
        f.raw->AddBytes(r0);
        break;
      case kLengthChanged:  // 116 -> 60: in range, and that many bytes arrive
        base::StoreBE32(r0.data(), 60);
        f.raw->AddBytes(r0);
        break;
      case kRepeated:
        f.raw->AddBytes(r0);
        f.raw->AddBytes(r0);
        first_ok = true;
        break;
      case kReordered:
        f.raw->AddBytes(r1);
        break;
    }
    if (first_ok) {
      ASSERT_EQ(f.ReadSome().value(), Pattern(100, 1));
    }
    auto r = f.ReadSome();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(ErrIntegrity));
    EXPECT_EQ(r.error().Text(), "secure: falha de integridade");
    // Later reads fail at once, without waiting on or consuming the carrier.
    const size_t reads = f.raw->reads();
    f.raw->AddBytes(r2);
    auto again = f.ReadSome();
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().Is(ErrIntegrity));
    EXPECT_EQ(f.raw->reads(), reads);
  }
}

TEST(ConnReadTest, SmallReadsDrainARecordBeforeTheNext) {
  Fixture f;
  const Bytes a = Pattern(10, 1), b = Pattern(7, 2);
  f.raw->AddBytes(f.PeerRecord(a));
  f.raw->AddBytes(f.PeerRecord(b));
  Bytes got;
  for (int i = 0; i < 4; ++i) {  // 3 + 3 + 3 + 1: never crosses into the next record
    auto r = f.ReadSome(3);
    ASSERT_TRUE(r);
    got.insert(got.end(), r->begin(), r->end());
  }
  EXPECT_EQ(got, a);
  EXPECT_EQ(f.ReadSome().value(), b);
  auto eof = f.ReadSome();
  ASSERT_FALSE(eof);
  EXPECT_TRUE(eof.error().Is(base::ErrEOF));
}

TEST(ConnReadTest, ByteByByteCarrierAndResumeAfterTimeout) {
  Fixture f;
  f.raw->set_max_read(1);
  const Bytes a = Pattern(500);
  Bytes rec = f.PeerRecord(a);
  // The carrier times out twice inside the record: once in the header, once in
  // the body. The bytes already received are kept.
  f.raw->AddBytes(base::ByteSpan(rec).first(2));
  f.raw->AddError(base::ErrTimeout);
  f.raw->AddBytes(base::ByteSpan(rec).subspan(2, 100));
  f.raw->AddError(base::ErrTimeout);
  f.raw->AddBytes(base::ByteSpan(rec).subspan(102));
  for (int i = 0; i < 2; ++i) {
    auto r = f.ReadSome();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(base::ErrTimeout));
  }
  EXPECT_EQ(f.ReadSome().value(), a);
}

// Records back to back in one carrier stream, delivered in pieces that cut
// headers and bodies everywhere; read with small and large buffers (the copy
// path and the direct-decrypt path).
TEST(ConnReadTest, BackToBackRecordsAnyCarrierSplitAnyReaderSize) {
  for (size_t max_read : {size_t{1}, size_t{3}, size_t{21}, size_t{100}, size_t{40000}, SIZE_MAX}) {
    for (size_t cap : {size_t{3}, size_t{1000}, size_t{65536}}) {
      SCOPED_TRACE(::testing::Message() << max_read << " " << cap);
      Fixture f;
      f.raw->set_max_read(max_read);
      Bytes wire, want;
      for (size_t n : {size_t{5}, size_t{0}, size_t{1000}, kMaxRecordPlaintext, size_t{2}}) {
        const Bytes plain = Pattern(n, static_cast<uint32_t>(n));
        const Bytes rec = f.PeerRecord(plain);
        wire.insert(wire.end(), rec.begin(), rec.end());
        want.insert(want.end(), plain.begin(), plain.end());
      }
      f.raw->AddBytes(wire);
      Bytes got;
      std::optional<base::Error> end;
      for (int i = 0; i < 100000 && !end; ++i) {
        auto r = f.ReadSome(cap);
        if (!r) end = r.error();
        if (r) got.insert(got.end(), r->begin(), r->end());
      }
      ASSERT_TRUE(end);
      EXPECT_TRUE(end->Is(base::ErrEOF)) << end->Text();
      EXPECT_EQ(got, want);
    }
  }
}

TEST(ConnReadTest, EndOfStreamInsideARecordIsUnexpected) {
  for (size_t cut : {size_t{2}, size_t{4}, size_t{30}}) {
    Fixture f;
    Bytes rec = f.PeerRecord(Pattern(50));
    f.raw->AddBytes(base::ByteSpan(rec).first(cut));
    auto r = f.ReadSome();
    ASSERT_FALSE(r) << cut;
    EXPECT_TRUE(r.error().Is(base::ErrUnexpectedEOF)) << cut;
  }
}

}  // namespace
}  // namespace quillmoor::secure
