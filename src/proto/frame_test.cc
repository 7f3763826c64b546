#include "proto/frame.h"

#include <gtest/gtest.h>

#include <optional>

#include "proto/json_text.h"
#include "proto/mem_stream_testing.h"

namespace quillmoor::proto {
namespace {

using testing::MemStream;

std::string Header(uint32_t n) {
  std::string h(4, '\0');
  base::StoreBE32(reinterpret_cast<uint8_t*>(h.data()), n);
  return h;
}

// A JSON object of exactly `n` bytes: {"t":"big","name":"aaa..."}.
std::string JsonOfSize(size_t n) {
  const std::string head = R"({"t":"big","name":")", tail = R"("})";
  return head + std::string(n - head.size() - tail.size(), 'a') + tail;
}

TEST(WriteMsg, WritesPrefixAndJsonInOneCall) {
  MemStream s;
  ASSERT_TRUE(WriteMsg(s, Msg{.T = "ping"}));
  ASSERT_EQ(s.writes().size(), 1u);
  EXPECT_EQ(s.writes()[0], Header(12) + R"({"t":"ping"})");
}

TEST(WriteMsg, ReturnsTheWriteError) {
  MemStream s;
  s.FailWrites(base::ErrClosed);
  auto st = WriteMsg(s, Msg{.T = "ping"});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(base::ErrClosed));
}

TEST(ReadMsg, ReadsFramesBackToBackInSmallPieces) {
  MemStream out;
  Msg a{.T = "hello", .Version = 2, .Name = "pc"};
  Msg b{.T = "query", .IDs = {"1", "2"}};
  ASSERT_TRUE(WriteMsg(out, a));
  ASSERT_TRUE(WriteMsg(out, b));
  MemStream in(out.written(), /*chunk=*/3);
  Msg got;
  ASSERT_TRUE(ReadMsg(in, got));
  EXPECT_EQ(got, a);
  ASSERT_TRUE(ReadMsg(in, got));
  EXPECT_EQ(got, b);
  auto end = ReadMsg(in, got);
  ASSERT_FALSE(end);
  EXPECT_TRUE(end.error().Is(base::ErrEOF));
}

TEST(ReadMsg, AcceptsTheLargestFrame) {
  const std::string body = JsonOfSize(kMaxFrameLength);
  ASSERT_EQ(body.size(), 1'048'576u);
  MemStream in(Header(kMaxFrameLength) + body);
  Msg got;
  ASSERT_TRUE(ReadMsg(in, got));
  EXPECT_EQ(got.T, "big");
  EXPECT_EQ(EncodeMsg(got), body);
}

TEST(ReadMsg, RejectsALargerFrameWithoutReadingOn) {
  for (uint32_t n : {kMaxFrameLength + 1, 0xFFFFFFFFu}) {
    MemStream in(Header(n) + JsonOfSize(kMaxFrameLength + 1));
    Msg got{.T = "untouched"};
    auto st = ReadMsg(in, got);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(ErrFrameTooLarge));
    EXPECT_EQ(st.error().Text(), "mensagem grande demais");
    EXPECT_EQ(in.consumed(), 4u) << n;
    EXPECT_EQ(got.T, "untouched");
  }
}

TEST(ReadMsg, ZeroLengthFailsInTheDecoder) {
  MemStream in(Header(0) + R"({"t":"next"})");
  Msg got;
  auto st = ReadMsg(in, got);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrInvalidJSON));
  EXPECT_EQ(in.consumed(), 4u);
}

TEST(ReadMsg, ShortReadsAndErrorsComeBackAsTheyAre) {
  struct Case {
    const char* name;
    std::string input;
    std::optional<size_t> fail_at;
    base::Error want;
  };
  const std::string frame = Header(12) + R"({"t":"ping"})";
  const Case cases[] = {
      {"empty stream", "", std::nullopt, base::ErrEOF},
      {"half a header", frame.substr(0, 2), std::nullopt, base::ErrUnexpectedEOF},
      {"header only", frame.substr(0, 4), std::nullopt, base::ErrUnexpectedEOF},
      {"half a body", frame.substr(0, 9), std::nullopt, base::ErrUnexpectedEOF},
      {"timeout in the header", frame, 1, base::ErrTimeout},
      {"timeout in the body", frame, 6, base::ErrTimeout},
      {"large body cut at the end of a read step", Header(200'000) + std::string(65'536, 'a'),
       std::nullopt, base::ErrUnexpectedEOF},
      {"large body cut later", Header(200'000) + std::string(150'000, 'a'), std::nullopt,
       base::ErrUnexpectedEOF},
  };
  for (const Case& c : cases) {
    MemStream in(c.input);
    if (c.fail_at) in.FailReadAt(*c.fail_at, base::ErrTimeout);
    Msg got;
    auto st = ReadMsg(in, got);
    ASSERT_FALSE(st) << c.name;
    EXPECT_TRUE(st.error().Is(c.want)) << c.name << ": " << st.error().Text();
  }
}

TEST(CheckFrameLength, Bounds) {
  EXPECT_TRUE(CheckFrameLength(0));
  EXPECT_TRUE(CheckFrameLength(kMaxFrameLength));
  EXPECT_FALSE(CheckFrameLength(kMaxFrameLength + 1));
}

}  // namespace
}  // namespace quillmoor::proto
