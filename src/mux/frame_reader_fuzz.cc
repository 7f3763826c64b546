// libFuzzer target: the multiplexer's frame reader alone, with every buffer size
// and every way the connection may cut the bytes. Each header is followed by its
// payload on data frames, read or skipped, until the reader reports an error; what
// the reader hands out must be exactly the input, and the error must name what is
// wrong with the input where it stopped.
//
// Input: byte 0 the reader's buffer size (12 to 75 bytes), byte 1 the most each
// read of the connection hands out (1 to 256); the rest is the wire.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mux/errors.h"
#include "mux/frame_reader.h"
#include "proto/mem_stream_testing.h"

namespace {

using namespace quillmoor;

// Payloads longer than this are skipped instead of read, as the session does for
// frames it has no room for.
constexpr uint32_t kReadLimit = 1 << 16;

void Expect(bool ok) {
  if (!ok) __builtin_trap();
}

// The error a header read at `at` of `wire` must give, if any.
bool HeaderErrorFits(const base::Error& e, base::ByteSpan wire, size_t at) {
  const size_t left = wire.size() - at;
  if (left == 0) return e.Is(base::ErrEOF);
  if (left < mux::kHeaderSize) return e.Is(base::ErrUnexpectedEOF);
  if (wire[at] != mux::kVersion) return e.Is(mux::ErrInvalidVersion);
  return wire[at + 1] > 3 && e.Is(mux::ErrInvalidMsgType);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const base::ByteSpan wire(data + 2, size - 2);
  proto::testing::MemStream conn(wire, size_t{data[1]} + 1);
  mux::FrameReader reader(conn, mux::kHeaderSize + data[0] % 64);
  base::Bytes payload;
  for (size_t at = 0;;) {
    auto h = reader.ReadHeader();
    if (!h) {
      Expect(HeaderErrorFits(h.error(), wire, at));
      return 0;
    }
    const mux::HeaderBytes again = mux::EncodeHeader(*h);
    Expect(std::memcmp(again.data(), wire.data() + at, mux::kHeaderSize) == 0);
    at += mux::kHeaderSize;
    if (h->type != mux::FrameType::kData) continue;
    const size_t left = wire.size() - at;
    base::Status st;
    if (h->length <= kReadLimit && (h->flags & 1) == 0) {
      payload.resize(h->length);
      st = reader.ReadPayload(payload);
      if (st && h->length > 0) {
        Expect(std::memcmp(payload.data(), wire.data() + at, h->length) == 0);
      }
    } else {
      st = reader.Discard(h->length);
    }
    if (h->length > left) {
      Expect(!st && st.error().Is(base::ErrUnexpectedEOF));
      return 0;
    }
    Expect(st.has_value());
    at += h->length;
  }
}
