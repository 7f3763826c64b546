// Two multiplexer ends over loopback TCP moving bulk data on several streams.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

#include "base/testing/loopback_pair.h"
#include "mux/session.h"

namespace quillmoor::mux {
namespace {

using base::Bytes;

// Deterministic bytes that differ per stream and per position.
Bytes Pattern(uint32_t seed, size_t n) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<uint8_t>(x);
  }
  return b;
}

struct Ends {
  std::unique_ptr<Session> client;
  std::unique_ptr<Session> server;
};

Ends Connect(const Options& opts = {}) {
  auto pair = base::LoopbackPair();
  EXPECT_TRUE(pair);
  if (!pair) return {};
  return {Session::Client(std::move(pair->client), opts), Session::Server(std::move(pair->server), opts)};
}

// Writes `data` in uneven pieces, then closes the stream.
base::Status SendAll(Stream& s, const Bytes& data) {
  for (size_t off = 0, piece = 1000; off < data.size(); off += piece, piece = piece * 3 % 700001 + 1) {
    piece = std::min(piece, data.size() - off);
    if (auto st = base::WriteAll(s, base::ByteSpan(data).subspan(off, piece)); !st) return st;
  }
  s.Close();
  return {};
}

// Reads until the end of the stream; `pause` after each read makes a slow reader.
base::Result<Bytes> ReceiveAll(Stream& s, std::chrono::microseconds pause = {}) {
  Bytes out;
  Bytes buf(64 * 1024);
  while (true) {
    auto n = s.Read(buf);
    if (!n) {
      if (n.error().Is(base::ErrEOF)) return out;
      return base::Fail(n.error());
    }
    out.insert(out.end(), buf.begin(), buf.begin() + *n);
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
}

// Several streams at once, each carrying data both ways at the same time.
TEST(MuxBulkTest, ManyStreamsBothWaysArriveIntact) {
  constexpr int kStreams = 6;
  constexpr size_t kBytes = 6 * 1024 * 1024;  // 72 MiB in all
  auto ends = Connect();
  ASSERT_TRUE(ends.client && ends.server);

  std::vector<std::future<bool>> jobs;
  auto serve = std::async(std::launch::async, [&] {
    for (int i = 0; i < kStreams; ++i) {
      auto s = ends.server->Accept(base::After(base::seconds(10)));
      if (!s) return false;
      jobs.push_back(std::async(std::launch::async, [s = *s] {
        Bytes id(1);
        if (!base::ReadFull(*s, id)) return false;
        auto writer = std::async(std::launch::async, [&] { return bool(SendAll(*s, Pattern(100 + id[0], kBytes))); });
        const Bytes sent = Pattern(id[0], kBytes);
        auto got = ReceiveAll(*s);
        return writer.get() && got && std::equal(got->begin(), got->end(), sent.begin() + 1, sent.end());
      }));
    }
    return true;
  });

  std::vector<std::future<bool>> clients;
  for (int i = 0; i < kStreams; ++i) {
    auto s = ends.client->Open();
    ASSERT_TRUE(s) << s.error().Text();
    clients.push_back(std::async(std::launch::async, [s = *s, i] {
      Bytes data = Pattern(i, kBytes);
      data[0] = static_cast<uint8_t>(i);  // the first byte names the stream
      Bytes expect_back = Pattern(100 + i, kBytes);
      auto writer = std::async(std::launch::async, [&] { return bool(SendAll(*s, data)); });
      auto got = ReceiveAll(*s);
      return writer.get() && got && *got == expect_back;
    }));
  }
  for (auto& c : clients) EXPECT_TRUE(c.get());
  ASSERT_TRUE(serve.get());
  for (auto& j : jobs) EXPECT_TRUE(j.get());
  EXPECT_FALSE(ends.client->IsClosed());
  EXPECT_FALSE(ends.server->IsClosed());
}

// A reader far slower than the writer: the sender must hold to the 4 MiB window
// (the receiving end would end the session on the first byte too many).
TEST(MuxBulkTest, SlowReaderIsNotOverrun) {
  auto ends = Connect();
  ASSERT_TRUE(ends.client && ends.server);
  const Bytes data = Pattern(7, 12 * 1024 * 1024);
  auto s = ends.client->Open();
  ASSERT_TRUE(s);
  auto writer = std::async(std::launch::async, [&] { return SendAll(**s, data); });
  auto peer = ends.server->Accept(base::After(base::seconds(5)));
  ASSERT_TRUE(peer);
  auto got = ReceiveAll(**peer, std::chrono::microseconds(500));
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_TRUE(*got == data);
  EXPECT_TRUE(writer.get());
  EXPECT_FALSE(ends.server->IsClosed());
  EXPECT_FALSE(ends.client->IsClosed());
}

// Keep-alive between two real ends: pings flow and are answered for a while.
TEST(MuxBulkTest, KeepaliveHoldsBetweenTwoEnds) {
  Options o;
  o.keepalive_interval = base::milliseconds(20);
  o.write_timeout = base::milliseconds(500);
  auto ends = Connect(o);
  ASSERT_TRUE(ends.client && ends.server);
  EXPECT_FALSE(ends.client->WaitClosed(base::After(base::milliseconds(400))));
  EXPECT_FALSE(ends.server->IsClosed());
}

TEST(MuxBulkTest, ClosingOneEndEndsTheOther) {
  auto ends = Connect();
  ASSERT_TRUE(ends.client && ends.server);
  auto s = ends.client->Open();
  ASSERT_TRUE(s);
  ends.client->Close();
  ASSERT_TRUE(ends.server->WaitClosed(base::After(base::seconds(5))));
  EXPECT_TRUE(ends.server->Reason()->Is(base::ErrEOF)) << ends.server->Reason()->Text();
  auto a = ends.server->Accept();
  EXPECT_FALSE(a);
}

}  // namespace
}  // namespace quillmoor::mux
