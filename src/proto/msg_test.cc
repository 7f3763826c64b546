/*
 * Tests EncodeMsg byte for byte: key order, which empty fields are left out, line feed escaping
 * and invalid UTF-8. Tests DecodeMsg for round trips, tolerance of unknown keys and nulls, the
 * int64 limits, and rejection of malformed or mistyped input. FullMsg sets all 19 fields to
 * non-empty values, so a single round trip touches every key.
 */
#include "proto/msg.h"

#include <gtest/gtest.h>

#include "proto/json_text.h"

namespace quillmoor::proto {
namespace {

Msg FullMsg() {
  Msg m;
  m.T = "peer";
  m.Version = 2;
  m.Pub = "cHVi";
  m.Sig = "c2ln";
  m.ID = "123456789";
  m.Name = "Sala 2 — recepção";
  m.Target = "987654321";
  m.From = "111222333";
  m.Token = "00112233445566778899aabbccddeeff";
  m.Public = "203.0.113.7:40000";
  m.Locals = {"192.168.0.10:40000", "10.0.0.2:40000"};
  m.Error = "ID não encontrado";
  m.Hash = "abcdef";
  m.App = "QUILLMOOR-VERSION=1.4.2;";
  // 5'000'000'000 exceeds the 32-bit range, so the round trip shows that Size keeps its full int64
  // value.
  m.Size = 5'000'000'000;
  m.Seconds = 3600;
  m.Path = "P2P (rede local)";
  m.IDs = {"1", "2"};
  m.Online = {"2"};
  return m;
}

TEST(EncodeMsg, KeysInFieldOrderAndEmptyOnesLeftOut) {
  struct Case {
    const char* name;
    Msg msg;
    std::string json;
  };
  Msg hello;
  hello.T = "hello";
  hello.Version = 2;
  hello.Name = "pc";
  hello.App = "QUILLMOOR-VERSION=1.4.2;";
  Msg end;
  end.T = "end";
  end.Token = "tk";
  // These fields are set to zero explicitly, to show that zero numbers are left out like unset
  // ones.
  end.Seconds = 0;
  end.Size = 0;
  end.Path = "Relay";
  Msg negative;
  negative.T = "x";
  // Only zero counts as empty, so -1 must still be written.
  negative.Seconds = -1;
  const Case cases[] = {
      {"only t", Msg{.T = "ping"}, R"({"t":"ping"})"},
      {"empty t is still written", Msg{}, R"({"t":""})"},
      {"hello", hello, R"({"t":"hello","v":2,"name":"pc","app":"QUILLMOOR-VERSION=1.4.2;"})"},
      {"zero size and secs", end, R"({"t":"end","token":"tk","path":"Relay"})"},
      {"negative numbers are written", negative, R"({"t":"x","secs":-1})"},
      {"every field", FullMsg(),
       R"({"t":"peer","v":2,"pub":"cHVi","sig":"c2ln","id":"123456789",)"
       R"("name":"Sala 2 — recepção","target":"987654321","from":"111222333",)"
       R"("token":"00112233445566778899aabbccddeeff","public":"203.0.113.7:40000",)"
       R"("locals":["192.168.0.10:40000","10.0.0.2:40000"],"error":"ID não encontrado",)"
       R"("hash":"abcdef","app":"QUILLMOOR-VERSION=1.4.2;","size":5000000000,"secs":3600,)"
       R"j("path":"P2P (rede local)","ids":["1","2"],"online":["2"]})j"},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeMsg(c.msg), c.json) << c.name;
}

TEST(EncodeMsg, NeverWritesALineFeedAndSurvivesBadUtf8) {
  Msg m;
  m.T = "x";
  m.Name = "a\nb\r\x01";
  m.Error = "\xff\xfe";  // not UTF-8: replaced rather than failing
  const std::string text = EncodeMsg(m);
  // The line feed inside Name must be escaped, or the text would split into two lines on a
  // line-based connection.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  auto back = DecodeMsg(text);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(back->Name, m.Name);
  // Each invalid byte comes back as U+FFFD, whose UTF-8 bytes are EF BF BD.
  EXPECT_EQ(back->Error, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(DecodeMsg, RoundTripsEveryField) {
  auto back = DecodeMsg(EncodeMsg(FullMsg()));
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, FullMsg());
}

TEST(DecodeMsg, IgnoresUnknownKeysAndLeavesMissingOnesEmpty) {
  // "T" differs from "t" only in case and is ignored like "extra" and "zz". A null "size" leaves
  // 0. The whitespace around the object and the trailing line feed are accepted.
  auto m = DecodeMsg(
      R"( {"extra":{"deep":[1,2]},"t":"welcome","id":"123","size":null,"T":"no","zz":1} )"
      "\n");
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(m->T, "welcome");
  EXPECT_EQ(m->ID, "123");
  EXPECT_EQ(m->Size, 0);
  EXPECT_TRUE(m->Locals.empty());
  EXPECT_EQ(m->Name, "");
}

TEST(DecodeMsg, AcceptsTheInt64Range) {
  // INT64_MAX is parsed as an unsigned number and passes the range check; INT64_MIN is parsed as a
  // signed number.
  auto m = DecodeMsg(R"({"t":"x","size":9223372036854775807,"secs":-9223372036854775808})");
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(m->Size, INT64_MAX);
  EXPECT_EQ(m->Seconds, INT64_MIN);
}

TEST(DecodeMsg, RejectsMalformedTextAndWrongTypes) {
  // "v":2.0 and "size":1e3 fail even though their values are whole numbers, because they parse as
  // floating point, which no Assign overload accepts.
  const char* cases[] = {
      "",                                   // empty input (a zero-length frame)
      "   \n",                              //
      "{",                                  //
      R"({"t":"x"} trailing)",              //
      "[]",                                 // not an object
      "\"t\"",                              //
      "null",                               //
      R"({"t":1})",                         //
      R"({"t":"x","v":"2"})",               //
      R"({"t":"x","v":2.5})",               //
      R"({"t":"x","v":2.0})",               //
      R"({"t":"x","size":1e3})",            //
      R"({"t":"x","size":9223372036854775808})",  // above int64
      R"({"t":"x","locals":"a"})",          //
      R"({"t":"x","ids":["1",2]})",         //
      R"({"t":"x","online":[null]})",       //
      R"({"t":"x","name":{}})",             //
      R"({"t":"x","name":false})",          //
      "{\"t\":\"\xff\"}",                   // invalid UTF-8
  };
  // Every failure must wrap ErrInvalidJSON, whether it comes from parsing, from a non-object or
  // from a field of the wrong type.
  for (const char* text : cases) {
    auto m = DecodeMsg(text);
    ASSERT_FALSE(m) << text;
    EXPECT_TRUE(m.error().Is(ErrInvalidJSON)) << text << " -> " << m.error().Text();
  }
}

}  // namespace
}  // namespace quillmoor::proto
