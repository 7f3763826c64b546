/*
 * Tests LineConn over the in-memory MemStream. Each Send must become exactly one Write that ends
 * in a line feed, and records read back through small read chunks must decode whole. FileReq, with
 * its to_json and from_json pair, exercises the templated Send and Recv overloads. Further cases
 * cover a stream ending mid-line, malformed or mistyped records, reuse of a caller's BufReader,
 * raw bytes that follow a record, and the kMaxLineLength bound from both sides.
 */
#include "proto/line_conn.h"

#include <gtest/gtest.h>

#include "proto/mem_stream_testing.h"

namespace quillmoor::proto {
namespace {

using testing::MemStream;

struct FileReq {
  std::string op;
  std::string path;
  int64_t size = 0;
};
void to_json(nlohmann::json& j, const FileReq& r) {
  j = nlohmann::json{{"op", r.op}, {"path", r.path}, {"size", r.size}};
}
void from_json(const nlohmann::json& j, FileReq& r) {
  j.at("op").get_to(r.op);
  j.at("path").get_to(r.path);
  // "size" is optional on decode and defaults to 0. A missing "op" or "path" throws through at(),
  // which the templated Recv turns into ErrInvalidJSON.
  r.size = j.value("size", int64_t{0});
}

TEST(LineConn, SendWritesOneLinePerCall) {
  MemStream s;
  LineConn c = NewLineConn(s);
  // The line feed inside "text" must come out escaped as \n, so the record still takes exactly one
  // line.
  ASSERT_TRUE(c.Send(nlohmann::json{{"t", "chat"}, {"text", "linha 1\nlinha 2"}}));
  ASSERT_TRUE(c.Send(FileReq{.op = "get", .path = "C:\\a b", .size = 3}));
  ASSERT_EQ(s.writes().size(), 2u);
  EXPECT_EQ(s.writes()[0], R"({"t":"chat","text":"linha 1\nlinha 2"})" "\n");
  EXPECT_EQ(s.writes()[1], R"({"op":"get","path":"C:\\a b","size":3})" "\n");
}

TEST(LineConn, RoundTripsRecordsInSmallPieces) {
  MemStream out;
  LineConn w = NewLineConn(out);
  const nlohmann::json first = {{"t", "clip"}, {"text", "x\ny\x01"}};
  ASSERT_TRUE(w.Send(first));
  ASSERT_TRUE(w.Send(FileReq{.op = "list", .path = "/"}));

  // With a chunk of 5, MemStream returns at most 5 bytes per Read, so BufReader must assemble each
  // line across many reads.
  MemStream in(out.written(), /*chunk=*/5);
  LineConn r = NewLineConn(in);
  nlohmann::json got;
  ASSERT_TRUE(r.Recv(got));
  EXPECT_EQ(got, first);
  FileReq req;
  ASSERT_TRUE(r.Recv(req));
  EXPECT_EQ(req.op, "list");
  EXPECT_EQ(req.path, "/");
  // The input ends exactly on a line boundary, so the third Recv reports plain ErrEOF rather than
  // ErrUnexpectedEOF.
  auto end = r.Recv(got);
  ASSERT_FALSE(end);
  EXPECT_TRUE(end.error().Is(base::ErrEOF));
}

TEST(LineConn, StreamEndingMidLineGivesNoRecord) {
  MemStream in(R"({"t":"ok"})" "\n" R"({"t":"cut")");
  LineConn c = NewLineConn(in);
  nlohmann::json v;
  ASSERT_TRUE(c.Recv(v));
  // This sentinel proves that the failed Recv below leaves `v` unchanged.
  v = "before";
  auto st = c.Recv(v);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(base::ErrUnexpectedEOF));
  EXPECT_EQ(v, "before");
}

TEST(LineConn, BadRecordsFailCleanly) {
  // The cases are an empty line, text that is not JSON, valid JSON that is not an object, and an
  // object whose "op" is a number. All four must end as ErrInvalidJSON.
  for (const char* line : {"\n", "{oops}\n", "[1,2]\n", R"({"op":1,"path":"x"})" "\n"}) {
    MemStream in(line);
    LineConn c = NewLineConn(in);
    FileReq req;
    auto st = c.Recv(req);
    ASSERT_FALSE(st) << line;
    EXPECT_TRUE(st.error().Is(ErrInvalidJSON)) << line;
  }
}

TEST(LineConn, ReusesALargeEnoughBufferedReader) {
  MemStream s("a\nb\n");
  // A capacity of exactly kLineBufferSize meets the "at least" rule, so the caller's reader
  // becomes R itself, and W is the same object.
  BufReader big(s, kLineBufferSize);
  LineConn c = NewLineConn(big);
  EXPECT_EQ(&c.R(), &big);
  EXPECT_EQ(&c.W(), &big);

  // A capacity of 1024 is below kLineBufferSize, so NewLineConn wraps `small` in a new reader that
  // it owns.
  BufReader small(s, 1024);
  LineConn d = NewLineConn(small);
  EXPECT_NE(&d.R(), &small);
  EXPECT_EQ(d.R().Capacity(), kLineBufferSize);
  EXPECT_EQ(&d.W(), &small);
}

TEST(LineConn, RawBytesAfterARecordComeFromR) {
  MemStream in(R"({"op":"put","path":"f","size":4})" "\nDATA");
  LineConn c = NewLineConn(in);
  FileReq req;
  ASSERT_TRUE(c.Recv(req));
  // The payload bytes after the line feed may already sit in R's buffer, so they are read through
  // R and not from `in`.
  std::string data(static_cast<size_t>(req.size), '\0');
  ASSERT_TRUE(base::ReadFull(
      c.R(), base::MutableByteSpan(reinterpret_cast<uint8_t*>(data.data()), data.size())));
  EXPECT_EQ(data, "DATA");
}

// The largest clipboard text, made only of characters JSON escapes as \u00XX,
// still fits in one line.
TEST(LineConn, LargestClipboardTextFitsTheLineBound) {
  // Each 0x01 is escaped as 6 bytes, so 4'194'303 of them take 25'165'818 bytes plus a few for the
  // keys. That stays under the 33'554'432 of kMaxLineLength.
  const std::string text(4'194'303, '\x01');
  MemStream out;
  ASSERT_TRUE(NewLineConn(out).Send(nlohmann::json{{"t", "clip"}, {"text", text}}));
  ASSERT_LT(out.written().size(), kMaxLineLength);
  MemStream in(out.written(), /*chunk=*/1 << 20);
  nlohmann::json got;
  ASSERT_TRUE(NewLineConn(in).Recv(got));
  EXPECT_EQ(got["text"].get<std::string>(), text);
}

TEST(LineConn, LineAboveTheBoundIsRejected) {
  // The letters plus two quotes plus the line feed make kMaxLineLength + 1 bytes. The JSON is
  // valid, so only the length can cause the rejection.
  std::string line = "\"" + std::string(kMaxLineLength - 2, 'a') + "\"\n";  // bound + 1
  MemStream in(line, /*chunk=*/1 << 20);
  LineConn c = NewLineConn(in);
  nlohmann::json v;
  auto st = c.Recv(v);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrLineTooLong));
}

}  // namespace
}  // namespace quillmoor::proto
