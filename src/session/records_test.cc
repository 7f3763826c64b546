/*
 * Unit tests for the record encodings. They cover control-message JSON round trips and rejection
 * rules, the fps and quality fallbacks, pointer scaling, the event byte layout, packet framing
 * with its size limit and buffer growth, and the stream kind bytes. BufferStream is an in-memory
 * stream for the packet tests; it counts bytes read and write calls, so a test can check exactly
 * how much ReadPacket consumed and how many writes WritePacket made.
 */
#include "session/records.h"

#include <gtest/gtest.h>

#include "session/file_proto.h"

namespace quillmoor::session {
namespace {

// Bytes written are read back; reading past them is the end of the stream.
class BufferStream final : public base::Stream {
 public:
  // Reports end of stream only after every byte is consumed, and otherwise returns a short read of
  // what remains; reads_ counts bytes, not calls.
  base::Result<size_t> Read(base::MutableByteSpan p) override {
    if (pos_ == data_.size()) return base::Fail(base::ErrEOF);
    const size_t n = std::min(p.size(), data_.size() - pos_);
    std::copy_n(data_.begin() + static_cast<ptrdiff_t>(pos_), n, p.begin());
    pos_ += n;
    reads_ += n;
    return n;
  }
  // Appends, so later reads return what was written; writes_ counts calls, which shows
  // WritePacket's two writes.
  base::Result<size_t> Write(base::ByteSpan p) override {
    data_.insert(data_.end(), p.begin(), p.end());
    ++writes_;
    return p.size();
  }
  void Close() override {}
  void SetReadDeadline(base::TimePoint) override {}
  void SetWriteDeadline(base::TimePoint) override {}
  std::string RemoteAddr() const override { return ""; }

  // Replaces the contents and resets the read position and byte count; writes_ is kept.
  void Load(base::ByteSpan b) {
    data_.assign(b.begin(), b.end());
    pos_ = reads_ = 0;
  }

  base::Bytes data_;
  size_t pos_ = 0;
  size_t reads_ = 0;
  int writes_ = 0;
};

TEST(Ctrl, MinimalMessageCarriesTypeAndScreen) {
  // The smallest message still carries "screen" at 0.
  EXPECT_EQ(EncodeCtrl(Ctrl{.T = "key"}), R"({"t":"key","screen":0})");
}

TEST(Ctrl, FullMessageRoundTripsInKeyOrder) {
  Ctrl c;
  c.T = "info";
  c.Version = "9.8.7";
  c.Info = platform::Info{"PC", "ana", "Windows 11"};
  c.Screens = {{0, 0, 0, 1920, 1080, true, ""}};
  c.Screen = 1;
  c.Quality = "high";
  c.FPS = 24;
  c.Text = "olá\nmundo";
  c.Elevated = true;
  c.Paths = {"C:\\a.txt"};
  c.Size = 1 << 20;
  const std::string line = EncodeCtrl(c);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // This prefix confirms the key order: t, version, then info beginning with "host".
  EXPECT_EQ(line.rfind(R"({"t":"info","version":"9.8.7","info":{"host":"PC")", 0), 0u) << line;
  auto back = DecodeCtrl(line);
  ASSERT_TRUE(back);
  // Equality covers every field, including the Text newline that was escaped on the way out.
  EXPECT_EQ(*back, c);
}

TEST(Ctrl, BadLinesAreErrorsAndUnknownKeysIgnored) {
  // Cases: empty, truncated, an array instead of an object, a numeric "t", a string "screen", and
  // bad nested screen and sys values.
  for (const char* bad : {"", "{", "[]", R"({"t":5})", R"({"t":"x","screen":"1"})",
                          R"({"t":"x","screens":[{"i":"a"}]})", R"({"t":"x","sys":{"cores":"many"}})"}) {
    EXPECT_FALSE(DecodeCtrl(bad)) << bad;
  }
  // The unknown key "future" is skipped, not rejected.
  auto ok = DecodeCtrl(R"({"t":"chat","text":"oi","future":[1,2]})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->Text, "oi");
}

// A number a peer sends is taken only when its field can hold it: fractions,
// booleans and integers beyond the field's range make the record invalid, never
// a wrapped or undefined value. Control messages carry 64-bit "fps", "screen"
// and "size"; a screen's fields and the system information's have their own.
TEST(Ctrl, NumbersOutsideTheirFieldMakeTheMessageInvalid) {
  const struct {
    const char* line;
    bool ok;
  } cases[] = {
      {R"({"t":"fps","fps":4294967297})", true},  // 2^32 + 1
      {R"({"t":"fps","fps":-9223372036854775808})", true},
      {R"({"t":"fps","fps":9223372036854775808})", false},  // 2^63
      {R"({"t":"fps","fps":18446744073709551615})", false},
      {R"({"t":"fps","fps":1.5})", false},
      {R"({"t":"fps","fps":1e300})", false},
      {R"({"t":"fps","fps":true})", false},
      {R"({"t":"screen","screen":-1e300})", false},
      {R"({"t":"clipremote","paths":["a"],"size":9223372036854775807})", true},
      {R"({"t":"clipremote","paths":["a"],"size":9223372036854775808})", false},
      {R"({"t":"info","screens":[{"i":0,"w":-2147483648}]})", true},
      {R"({"t":"info","screens":[{"i":2147483648}]})", false},
      {R"({"t":"info","screens":[{"i":0,"h":1e10}]})", false},
      {R"({"t":"sysinfo","sys":{"ram_total":18446744073709551615}})", true},
      {R"({"t":"sysinfo","sys":{"ram_total":-1}})", false},
      {R"({"t":"sysinfo","sys":{"cores":4294967296}})", false},
      {R"({"t":"sysinfo","sys":{"disks":[{"name":"C:","free":-5}]}})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeCtrl(c.line).has_value(), c.ok) << c.line;
  // 2^32 + 1 is kept exactly in both fields, and EffectiveFps then falls back to 30 instead of
  // seeing a wrapped 1.
  auto big = DecodeCtrl(R"({"t":"fps","fps":4294967297,"screen":4294967297})");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->FPS, int64_t{4294967297});
  EXPECT_EQ(big->Screen, int64_t{4294967297});
  EXPECT_EQ(EffectiveFps(big->FPS), 30);
}

TEST(FileRecords, NumbersOutsideTheirFieldMakeTheRecordInvalid) {
  const struct {
    const char* json;
    bool ok;
  } reqs[] = {
      {R"({"op":"put","size":9223372036854775807})", true},
      {R"({"op":"put","size":9223372036854775808})", false},
      {R"({"op":"put","size":1.5})", false},
      {R"({"op":"put","size":-1e300})", false},
  };
  // A file request's "size" accepts up to INT64_MAX and rejects anything larger, fractional, or a
  // huge negative.
  for (const auto& c : reqs) {
    EXPECT_EQ(FileReqFromJson(nlohmann::json::parse(c.json)).has_value(), c.ok) << c.json;
  }
  const struct {
    const char* json;
    bool ok;
  } resps[] = {
      {R"({"ok":true,"size":18446744073709551615})", false},
      {R"({"ok":true,"entries":[{"n":"a","s":9223372036854775808,"m":""}]})", false},
      {R"({"ok":true,"entries":[{"n":"a","s":7,"m":""}]})", true},
  };
  // Response sizes beyond the signed 64-bit range are refused, including those inside directory
  // entries.
  for (const auto& c : resps) {
    EXPECT_EQ(FileRespFromJson(nlohmann::json::parse(c.json)).has_value(), c.ok) << c.json;
  }
}

TEST(Ctrl, FpsAndQualityRequests) {
  // Both bounds are inclusive: 1 and 60 pass through, while 0, 61 and -5 become 30.
  for (const auto& [in, out] : {std::pair{0, 30}, {61, 30}, {-5, 30}, {1, 1}, {60, 60}, {24, 24}}) {
    EXPECT_EQ(EffectiveFps(in), out) << in;
  }
  EXPECT_EQ(QualityFromRequest("lossless"), codec::Quality::kLossless);
  EXPECT_EQ(QualityFromRequest("speed"), codec::Quality::kSpeed);
  // Names are case-sensitive; a capitalised, empty or unknown name falls back to balanced.
  for (const char* other : {"Lossless", "", "best"}) {
    EXPECT_EQ(QualityFromRequest(other), codec::Quality::kBalanced) << other;
  }
}

TEST(Pointer, ScalingAndRecord) {
  const struct {
    int v, extent;
    uint16_t wire;
  } cases[] = {{1919, 1920, 65535}, {0, 1920, 0}, {-7, 1920, 0}, {5000, 1920, 65535},
               {959, 1919, 32767}, {0, 1, 0}, {3, 0, 0}};
  // For instance, extent 1 or 0 gives 0, and values outside the range are clamped before scaling.
  for (const auto& c : cases) EXPECT_EQ(ScaleToWire(c.v, c.extent), c.wire) << c.v << "/" << c.extent;

  uint8_t rec[kPointerSize];
  // x = 1919 on a 1920-wide screen scales to 65535; the I-beam shape comes back as shape value 1.
  EncodePointer({1919, 0, true, platform::CursorShape::kIBeam}, {0, 0, 0, 1920, 1080}, rec);
  EXPECT_EQ(rec[0], 'P');
  EXPECT_EQ(rec[3], 0);
  auto p = DecodePointer(rec);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (Pointer{65535, 0, true, 1}));
  // Seven bytes is one short of a pointer record.
  EXPECT_FALSE(DecodePointer(base::ByteSpan(rec, 7)));
}

TEST(Event, EightBytesBigEndian) {
  // Expected bytes: type 2, flags 2 (released), then X, Y and V big-endian.
  const Event e{Event::kMouseButton, Event::kFlagReleased, 0x1234, 0xABCD, 2};
  uint8_t b[kEventSize];
  EncodeEvent(e, b);
  const uint8_t want[] = {2, 2, 0x12, 0x34, 0xAB, 0xCD, 0, 2};
  EXPECT_TRUE(std::equal(b, b + kEventSize, want));
  EXPECT_EQ(DecodeEvent(b), e);
}

TEST(Packet, FramingLimitsAndReuse) {
  BufferStream s;
  ASSERT_TRUE(WritePacket(s, base::AsBytes("abc")));
  // One write for the header, one for the payload.
  EXPECT_EQ(s.writes_, 2);
  // An empty packet is a header alone.
  ASSERT_TRUE(WritePacket(s, {}));
  base::Bytes buf(16);
  auto p = ReadPacket(s, buf);
  ASSERT_TRUE(p);
  EXPECT_EQ(base::AsChars(*p), "abc");
  // A 16-byte buffer already fits 3 bytes, so it is not reallocated and the view starts at its
  // beginning.
  EXPECT_EQ(p->data(), buf.data());  // the caller's buffer was large enough
  auto empty = ReadPacket(s, buf);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // The length 0x04000001 is kMaxPacket + 1.
  const uint8_t too_big[] = {0x04, 0x00, 0x00, 0x01, 'x'};  // 64 MiB + 1
  s.Load(too_big);
  auto refused = ReadPacket(s, buf);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(ErrPacketTooLarge));
  // Only the four header bytes were consumed.
  EXPECT_EQ(s.reads_, 4u);  // nothing of the payload was read

  // A length the payload never lives up to costs one step of buffer, not 64 MiB.
  const uint8_t claim[] = {0x04, 0x00, 0x00, 0x00, 'x', 'y'};
  // 0x04000000 is exactly kMaxPacket, so it is allowed, but only two bytes follow.
  s.Load(claim);
  base::Bytes small;
  auto unfulfilled = ReadPacket(s, small);
  ASSERT_FALSE(unfulfilled);
  EXPECT_TRUE(unfulfilled.error().Is(base::ErrUnexpectedEOF));
  // The first `want` is min(n, step), so the buffer stops at one step when the stream ends.
  EXPECT_EQ(small.size(), kPacketStep);

  // A byte pattern that changes every 4093 bytes would expose chunks copied to the wrong offset.
  base::Bytes largest(kMaxPacket);
  for (size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<uint8_t>(i / 4093);
  // A fresh stream; `buf` starts at 16 bytes and grows in doubling steps up to the full 64 MiB.
  ASSERT_TRUE(WritePacket(s = BufferStream(), largest));
  auto max = ReadPacket(s, buf);
  ASSERT_TRUE(max);
  EXPECT_TRUE(std::equal(max->begin(), max->end(), largest.begin(), largest.end()));

  const uint8_t cut[] = {0, 0, 0, 5, 'a', 'b'};
  // The header claims 5 bytes but only 2 follow.
  s.Load(cut);
  auto short_read = ReadPacket(s, buf);
  ASSERT_FALSE(short_read);
  EXPECT_TRUE(short_read.error().Is(base::ErrUnexpectedEOF));
}

TEST(StreamKind, OnlyTheFiveBytes) {
  EXPECT_EQ(StreamKindFromByte('C'), StreamKind::kControl);
  EXPECT_EQ(StreamKindFromByte('X'), StreamKind::kShell);
  // Bytes outside the five kinds, including zero, are refused.
  EXPECT_FALSE(StreamKindFromByte('Z'));
  EXPECT_FALSE(StreamKindFromByte(0));
}

}  // namespace
}  // namespace quillmoor::session
