/*
 * Converts the 12-byte frame header to and from its big-endian wire form, and hands out stream
 * IDs.
 */
#include "mux/frame.h"

#include "mux/errors.h"

namespace quillmoor::mux {

HeaderBytes EncodeHeader(const FrameHeader& h) {
  HeaderBytes b{};
  b[0] = kVersion;
  b[1] = static_cast<uint8_t>(h.type);
  // Flags go at offset 2, the stream ID at 4 and the length at 8, all most significant byte first.
  base::StoreBE16(&b[2], h.flags);
  base::StoreBE32(&b[4], h.stream);
  base::StoreBE32(&b[8], h.length);
  return b;
}

base::Result<FrameHeader> DecodeHeader(base::ByteSpan b) {
  // The version is checked before the type, so a header wrong in both reports ErrInvalidVersion.
  if (b[0] != kVersion) return base::Fail(ErrInvalidVersion);
  if (b[1] > static_cast<uint8_t>(FrameType::kGoAway)) return base::Fail(ErrInvalidMsgType);
  FrameHeader h;
  h.type = static_cast<FrameType>(b[1]);
  h.flags = base::LoadBE16(&b[2]);
  h.stream = base::LoadBE32(&b[4]);
  h.length = base::LoadBE32(&b[8]);
  return h;
}

// The check comes before the step, so `next` never wraps: 4294967293 is handed out, `next` becomes
// 4294967295, and every later call fails.
base::Result<uint32_t> TakeStreamId(uint32_t& next) {
  if (next >= kStreamIdLimit) return base::Fail(ErrStreamsExhausted);
  const uint32_t id = next;
  next += 2;
  return id;
}

}  // namespace quillmoor::mux
