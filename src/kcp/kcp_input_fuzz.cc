// libFuzzer target for KCP::Input.
//
// The input is a sequence of records: op (1 byte), length (2 bytes, LE), then
// that many bytes given to Input as one datagram. The op's low bits choose the
// ignore-window and ack-now flags, the rest advances the clock; after each
// record the engine is updated and drained, and now and then given data to send.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/bytes.h"
#include "kcp/kcp.h"

namespace {

using quillmoor::kcp::KCP;

constexpr uint32_t kConv = 0x0A0B0C0D;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t now = 1000;
  size_t output_bytes = 0;
  KCP k(kConv, [&](quillmoor::base::ByteSpan d) { output_bytes += d.size(); },
        [&] { return now; });
  if (size > 0 && (data[0] & 1)) {
    k.NoDelay(1, 10, 2, 1);
    k.SetStreamMode(true);
    k.WndSize(64, 64);
  }
  static const std::vector<uint8_t> payload(3000, 0x5A);
  k.Send(payload);
  k.Update();
  // Large enough for any message: 255 fragments of at most a pool buffer each.
  static std::vector<uint8_t> buf(256 * 1500);
  size_t at = 1;
  while (at + 3 <= size) {
    const uint8_t op = data[at];
    const size_t len = std::min<size_t>(quillmoor::base::LoadLE16(data + at + 1), size - at - 3);
    at += 3;
    const int r = k.Input(quillmoor::base::ByteSpan(data + at, len), op & 1, op & 2);
    Check(r == 0 || r == -1 || r == -2 || r == -3);
    at += len;
    now += op >> 2;
    k.Update();
    const int peek = k.PeekSize();
    const int got = k.Recv(buf);
    Check(peek < 0 ? got == -1 : got == peek);
    if (op & 0x80) k.Send(quillmoor::base::ByteSpan(payload).first(op));
    Check(k.WaitSnd() >= 0);
  }
  return 0;
}
