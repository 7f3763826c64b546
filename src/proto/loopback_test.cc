// Frames and lines over real TCP connections on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/testing/loopback_pair.h"
#include "proto/frame.h"
#include "proto/line_conn.h"

namespace quillmoor::proto {
namespace {

// A LoopbackPair failure is recorded as a test failure and returns an empty ConnPair, which each
// test then rejects with ASSERT_TRUE(client && server).
base::ConnPair Pair() {
  auto pair = base::LoopbackPair();
  EXPECT_TRUE(pair) << pair.error().Text();
  return pair ? std::move(*pair) : base::ConnPair{};
}

TEST(Loopback, ManyFramesArriveWhole) {
  auto [client, server] = Pair();
  ASSERT_TRUE(client && server);
  // Message i carries a Name of i * 97 bytes, up to 29'003 bytes for i = 299, so frames arrive
  // split across several reads.
  constexpr int kCount = 300;
  std::jthread writer([&] {
    for (int i = 0; i < kCount; ++i) {
      Msg m{.T = "query", .Name = std::string(static_cast<size_t>(i) * 97, 'n'),
            .IDs = {std::to_string(i)}};
      // The writer stops at the first write error, for example after close_on_exit has closed both
      // connections.
      if (!WriteMsg(*client, m)) return;
    }
  });
  // On a failed assertion, unblock the writer before it is joined.
  struct CloseOnExit {
    base::TcpConn& a;
    base::TcpConn& b;
    // This is declared after the writer, so it is destroyed first. The connections close before
    // the jthread joins, and a writer blocked in WriteMsg can return.
    ~CloseOnExit() { a.Close(), b.Close(); }
  } close_on_exit{*client, *server};
  server->SetReadDeadline(base::After(base::seconds(10)));
  for (int i = 0; i < kCount; ++i) {
    Msg m;
    auto st = ReadMsg(*server, m);
    ASSERT_TRUE(st) << i << ": " << st.error().Text();
    ASSERT_EQ(m.IDs, std::vector<std::string>{std::to_string(i)});
    ASSERT_EQ(m.Name.size(), static_cast<size_t>(i) * 97);
  }
}

TEST(Loopback, OversizedFrameLeavesTheBodyUnread) {
  auto [client, server] = Pair();
  ASSERT_TRUE(client && server);
  uint8_t header[4];
  // The header claims kMaxFrameLength + 1 bytes, so ReadMsg must reject the frame from the header
  // alone.
  base::StoreBE32(header, kMaxFrameLength + 1);
  ASSERT_TRUE(base::WriteAll(*client, header));
  ASSERT_TRUE(base::WriteAll(*client, base::AsBytes("body")));
  server->SetReadDeadline(base::After(base::seconds(10)));
  Msg m;
  auto st = ReadMsg(*server, m);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrFrameTooLarge));
  uint8_t rest[4];
  // The four body bytes can still be read here, which shows that ReadMsg consumed only the header.
  ASSERT_TRUE(base::ReadFull(*server, rest));
  EXPECT_EQ(base::AsChars(rest), "body");
}

TEST(Loopback, LinesWithATimeoutMidLineAndAnEndMidLine) {
  auto [client, server] = Pair();
  ASSERT_TRUE(client && server);
  LineConn c = NewLineConn(*client);
  LineConn s = NewLineConn(*server);

  ASSERT_TRUE(c.Send(nlohmann::json{{"t", "hello"}, {"n", 1}}));
  nlohmann::json v;
  server->SetReadDeadline(base::After(base::seconds(10)));
  ASSERT_TRUE(s.Recv(v));
  EXPECT_EQ(v["n"], 1);

  // Half a line, then silence: the read deadline passes.
  ASSERT_TRUE(base::WriteAll(*client, base::AsBytes(R"({"t":"ch)")));
  // With a deadline of 100 ms and no line feed ever sent, this Recv must end in ErrTimeout.
  server->SetReadDeadline(base::After(base::milliseconds(100)));
  auto timed_out = s.Recv(v);
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().Is(base::ErrTimeout)) << timed_out.error().Text();

  // The rest arrives; a new Recv completes the same line.
  ASSERT_TRUE(base::WriteAll(*client, base::AsBytes("at\"}\n{\"t\":\"cut")));
  server->SetReadDeadline(base::After(base::seconds(10)));
  ASSERT_TRUE(s.Recv(v));
  EXPECT_EQ(v["t"], "chat");

  // The peer closes in the middle of the next line.
  client->Close();
  // After Close, the buffered {"t":"cut has no line feed, so Recv must fail with ErrUnexpectedEOF
  // and leave `v` null.
  v = nullptr;
  auto end = s.Recv(v);
  ASSERT_FALSE(end);
  EXPECT_TRUE(end.error().Is(base::ErrUnexpectedEOF)) << end.error().Text();
  EXPECT_TRUE(v.is_null());
}

}  // namespace
}  // namespace quillmoor::proto
