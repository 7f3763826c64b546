// The segment header on the wire, against bytes packed outside this code base
// (src/secure/testing/make_vectors.py, Python's struct). The other engine tests
// build and parse segments with the engine's own header code, so a field moved
// or swapped in both directions would pass them.

#include <gtest/gtest.h>

#include <string_view>

#include "kcp/kcp.h"
#include "kcp/kcp_test_util.h"

namespace quillmoor::kcp {
namespace {

using base::Bytes;
using testing::Harness;

// Output of make_vectors.py; conversation 0x0A0B0C0D.
namespace v {
// In: data, frg 0, wnd 32, ts 777, sn 0, una 0, "abc".
constexpr std::string_view data_in = "0d0c0b0a5100200009030000000000000000000003000000616263";
// Out: its acknowledgement, wnd 31, ts 777, sn 0, una 1.
constexpr std::string_view ack_out = "0d0c0b0a52001f0009030000000000000100000000000000";
// Out: data, wnd 32, ts 1101, sn 0, una 1, "hello".
constexpr std::string_view data_out =
    "0d0c0b0a510020004d04000000000000010000000500000068656c6c6f";
// In, one datagram: ack of sn 0 (wnd 20, ts 1101, una 1), then the message "xyz"
// in two fragments: sn 1 frg 1 "xy" (ts 900), sn 2 frg 0 "z" (ts 901).
constexpr std::string_view ack_then_push =
    "0d0c0b0a520014004d0400000000000001000000000000000d0c0b0a510114008403000001000000010000000200"
    "000078790d0c0b0a51001400850300000200000001000000010000007a";
// Out: only the last acknowledgement, wnd 30, ts 901, sn 2, una 3.
constexpr std::string_view ack_out_last = "0d0c0b0a52001e0085030000020000000300000000000000";
}  // namespace v

Bytes Hex(std::string_view hex) {
  Bytes out;
  EXPECT_TRUE(base::HexDecode(hex, out)) << hex;
  return out;
}

std::vector<std::string> TakeHex(Harness& h) {
  std::vector<std::string> out;
  for (const Bytes& d : h.datagrams) out.push_back(base::HexEncode(d));
  h.datagrams.clear();
  return out;
}

std::string RecvText(KCP& k) {
  Bytes buf(64);
  int n = k.Recv(buf);
  return n < 0 ? "<" + std::to_string(n) + ">" : std::string(buf.begin(), buf.begin() + n);
}

TEST(KcpVectors, SegmentsMatchBytesPackedElsewhere) {
  Harness h(1000);
  ASSERT_EQ(h.Feed(Hex(v::data_in)), kOk);
  EXPECT_EQ(TakeHex(h), std::vector<std::string>{std::string(v::ack_out)});
  EXPECT_EQ(RecvText(h.k), "abc");

  h.k.Update();  // first update at 1000: nothing to send yet
  EXPECT_TRUE(TakeHex(h).empty());
  h.now = 1101;
  ASSERT_EQ(h.k.Send(base::AsBytes(std::string_view("hello"))), kOk);
  h.k.Update();
  EXPECT_EQ(TakeHex(h), std::vector<std::string>{std::string(v::data_out)});

  ASSERT_EQ(h.Feed(Hex(v::ack_then_push)), kOk);
  EXPECT_EQ(h.k.snd_una(), 1u);
  EXPECT_EQ(h.k.rmt_wnd(), 20u);
  EXPECT_EQ(TakeHex(h), std::vector<std::string>{std::string(v::ack_out_last)});
  EXPECT_EQ(RecvText(h.k), "xyz");
}

}  // namespace
}  // namespace quillmoor::kcp
