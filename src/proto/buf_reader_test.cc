#include "proto/buf_reader.h"

#include <gtest/gtest.h>

#include "proto/mem_stream_testing.h"

namespace quillmoor::proto {
namespace {

using testing::MemStream;

TEST(BufReader, LinesThenRawBytesLoseNothing) {
  // A request line followed by data, all arriving in one read.
  MemStream s("first\nsecond\nDATA-0123456789", /*chunk=*/1000);
  BufReader r(s, 16);
  auto a = r.ReadLine(100);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, "first\n");
  auto b = r.ReadLine(100);
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, "second\n");
  std::string rest(15, '\0');
  ASSERT_TRUE(base::ReadFull(r, base::MutableByteSpan(reinterpret_cast<uint8_t*>(rest.data()),
                                                      rest.size())));
  EXPECT_EQ(rest, "DATA-0123456789");
  uint8_t one;
  auto end = r.Read({&one, 1});
  ASSERT_FALSE(end);
  EXPECT_TRUE(end.error().Is(base::ErrEOF));
}

TEST(BufReader, LinesLongerThanTheBuffer) {
  const std::string line = std::string(100, 'x') + "\n";
  MemStream s(line + line, /*chunk=*/7);
  BufReader r(s, 16);
  for (int i = 0; i < 2; ++i) {
    auto got = r.ReadLine(101);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(*got, line);
  }
}

TEST(BufReader, LineBound) {
  struct Case {
    size_t body;  // bytes before '\n'
    bool ok;
  };
  for (const Case c : {Case{99, true}, Case{100, false}, Case{5000, false}}) {
    MemStream s(std::string(c.body, 'x') + "\nnext\n", /*chunk=*/13);
    BufReader r(s, 16);
    auto got = r.ReadLine(100);
    EXPECT_EQ(got.has_value(), c.ok) << c.body;
    if (!got) {
      EXPECT_TRUE(got.error().Is(ErrLineTooLong));
      EXPECT_EQ(got.error().Text(), "linha grande demais");
    }
  }
}

TEST(BufReader, EndOfStreamMidLineDropsNothingSilently) {
  MemStream s("whole\npartial", /*chunk=*/4);
  BufReader r(s, 16);
  ASSERT_TRUE(r.ReadLine(100));
  auto got = r.ReadLine(100);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::ErrUnexpectedEOF));

  MemStream empty("");
  BufReader r2(empty);
  auto clean = r2.ReadLine(100);
  ASSERT_FALSE(clean);
  EXPECT_TRUE(clean.error().Is(base::ErrEOF));
}

TEST(BufReader, ATimeoutMidLineCanBeRetried) {
  MemStream s("abc\ndefgh\n", /*chunk=*/2);
  s.FailReadAt(6, base::ErrTimeout);
  BufReader r(s, 16);
  ASSERT_EQ(*r.ReadLine(100), "abc\n");
  auto timed_out = r.ReadLine(100);
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().Is(base::ErrTimeout));
  auto again = r.ReadLine(100);
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_EQ(*again, "defgh\n");
}

TEST(BufReader, WritesGoStraightThrough) {
  MemStream s;
  BufReader r(s);
  ASSERT_TRUE(base::WriteAll(r, base::AsBytes("hi")));
  ASSERT_EQ(s.writes().size(), 1u);
  EXPECT_EQ(s.writes()[0], "hi");
}

}  // namespace
}  // namespace quillmoor::proto
