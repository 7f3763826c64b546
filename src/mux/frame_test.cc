/*
 * Tests header encoding and decoding, stream ID stepping and FrameReader. The FrameReader tests
 * run over a MemStream that hands out at most the given number of bytes per read, so frames arrive
 * cut at many different points.
 */
#include "mux/frame.h"

#include <gtest/gtest.h>

#include <deque>

#include "mux/errors.h"
#include "mux/frame_reader.h"
#include "proto/mem_stream_testing.h"

namespace quillmoor::mux {
namespace {

using base::Bytes;
using proto::testing::MemStream;

TEST(FrameHeaderTest, EncodesBigEndianFields) {
  const auto b = EncodeHeader(FrameHeader{FrameType::kWindowUpdate, kFlagSyn | kFlagFin, 0x01020304, 3932160});
  // Syn|Fin is 5, giving flag bytes 0x00 0x05, and 3932160 is 0x003C0000, giving 0x00 0x3c 0x00
  // 0x00.
  const Bytes want = {0, 1, 0x00, 0x05, 1, 2, 3, 4, 0x00, 0x3c, 0x00, 0x00};
  EXPECT_EQ(Bytes(b.begin(), b.end()), want);
}

TEST(FrameHeaderTest, RoundTripsEveryType) {
  for (uint8_t t = 0; t <= 3; ++t) {
    // Every flag is set and the stream and length fields take large values; decoding checks
    // neither, so each type must come back unchanged.
    const FrameHeader h{static_cast<FrameType>(t), 0xffff, 0xfffffffe, 0xffffffff};
    const auto b = EncodeHeader(h);
    auto d = DecodeHeader(b);
    ASSERT_TRUE(d) << int(t);
    EXPECT_EQ(*d, h);
  }
}

TEST(FrameHeaderTest, RejectsVersionAndType) {
  struct Case {
    uint8_t version, type;
    const base::Error* want;
  } cases[] = {{1, 0, &ErrInvalidVersion}, {0xff, 2, &ErrInvalidVersion},
               {0, 4, &ErrInvalidMsgType}, {0, 0xff, &ErrInvalidMsgType}};
  // Versions 1 and 0xff are rejected even with a valid type; types 4 and 0xff are the first past
  // kGoAway and the largest byte value.
  for (const auto& c : cases) {
    Bytes b(kHeaderSize, 0);
    b[0] = c.version;
    b[1] = c.type;
    auto d = DecodeHeader(b);
    ASSERT_FALSE(d);
    EXPECT_TRUE(d.error().Is(*c.want)) << d.error().Text();
  }
}

TEST(StreamIdTest, StepsByTwoUntilTheSpaceIsUsedUp) {
  uint32_t next = 1;
  EXPECT_EQ(TakeStreamId(next).value(), 1u);
  EXPECT_EQ(TakeStreamId(next).value(), 3u);
  // kStreamIdLimit - 2 is 4294967292; after it is handed out, `next` equals the limit and the call
  // after fails.
  next = kStreamIdLimit - 2;  // the last ID a server may take
  EXPECT_EQ(TakeStreamId(next).value(), kStreamIdLimit - 2);
  auto r = TakeStreamId(next);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrStreamsExhausted));
  // After 4294967293, `next` is 4294967295, which is above the limit; the third call shows the
  // failure persists.
  next = kStreamIdLimit - 1;  // the last odd ID; the next would wrap around to 1
  EXPECT_EQ(TakeStreamId(next).value(), kStreamIdLimit - 1);
  EXPECT_FALSE(TakeStreamId(next));
  EXPECT_FALSE(TakeStreamId(next));
}

// Builds a frame as its encoded header followed by `payload`.
Bytes Frame(const FrameHeader& h, const Bytes& payload = {}) {
  const auto head = EncodeHeader(h);
  Bytes b(head.begin(), head.end());
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

TEST(FrameReaderTest, ReadsFramesAcrossAnyChunking) {
  // An empty data frame first: its payload is an empty buffer with no storage.
  Bytes wire = Frame({FrameType::kData, kFlagAck, 1, 0});
  const Bytes hello = Frame({FrameType::kData, 0, 1, 5}, {'h', 'e', 'l', 'l', 'o'});
  wire.insert(wire.end(), hello.begin(), hello.end());
  const Bytes big(10000, 0x5a);
  const Bytes second = Frame({FrameType::kData, kFlagFin, 3, 10000}, big);
  wire.insert(wire.end(), second.begin(), second.end());
  const Bytes ping = Frame({FrameType::kPing, kFlagSyn, 0, 9});
  wire.insert(wire.end(), ping.begin(), ping.end());

  // Reads of 1 and 7 bytes split headers, 12 matches one header exactly, and 100000 delivers the
  // whole wire in one read.
  for (size_t step : {1, 7, 12, 4096, 100000}) {
    MemStream s(wire, step);
    FrameReader r(s, 16);  // a tiny buffer also exercises the direct path
    auto h = r.ReadHeader();
    ASSERT_TRUE(h) << step;
    Bytes empty;
    // ReadPayload returns at once for an empty span without touching its storage.
    ASSERT_TRUE(r.ReadPayload(empty));
    h = r.ReadHeader();
    ASSERT_TRUE(h) << step;
    Bytes p(h->length);
    ASSERT_TRUE(r.ReadPayload(p));
    EXPECT_EQ(p, Bytes({'h', 'e', 'l', 'l', 'o'}));
    h = r.ReadHeader();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->stream, 3u);
    // The 10000-byte payload is skipped through the 16-byte buffer across many Fill calls.
    ASSERT_TRUE(r.Discard(h->length));
    h = r.ReadHeader();
    ASSERT_TRUE(h);
    EXPECT_EQ(*h, (FrameHeader{FrameType::kPing, kFlagSyn, 0, 9}));
    // The wire ends exactly between frames, so the result is ErrEOF and not a truncation.
    auto end = r.ReadHeader();
    ASSERT_FALSE(end);
    EXPECT_TRUE(end.error().Is(base::ErrEOF)) << end.error().Text();
  }
}

TEST(FrameReaderTest, TruncationIsAnUnexpectedEnd) {
  const Bytes frame = Frame({FrameType::kData, 0, 1, 8}, Bytes(8, 1));
  // A cut at 5 falls inside the header; a cut at 15 leaves 3 of the 8 payload bytes, so
  // ReadPayload reports the truncation.
  for (size_t cut : {size_t{5}, kHeaderSize + 3}) {
    MemStream s(Bytes(frame.begin(), frame.begin() + cut), 3);
    FrameReader r(s, 4096);
    base::Status st;
    if (auto h = r.ReadHeader(); !h) {
      st = base::Fail(h.error());
    } else {
      Bytes p(h->length);
      st = r.ReadPayload(p);
    }
    ASSERT_FALSE(st) << cut;
    EXPECT_TRUE(st.error().Is(base::ErrUnexpectedEOF)) << cut << ": " << st.error().Text();
  }
  // Discard must report a truncated payload the same way ReadPayload does.
  MemStream s(Bytes(frame.begin(), frame.begin() + kHeaderSize + 3), 100);
  FrameReader r(s, 4096);
  ASSERT_TRUE(r.ReadHeader());
  auto st = r.Discard(8);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(base::ErrUnexpectedEOF));
}

}  // namespace
}  // namespace quillmoor::mux
