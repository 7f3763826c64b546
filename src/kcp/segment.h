#pragma once
// KCP segments: the wire header and the in-memory segment record.
//
// On the wire (little-endian), one datagram carries segments back to back:
//   conv u32 | cmd u8 | frg u8 | wnd u16 | ts u32 | sn u32 | una u32 | len u32 | data
// Sequence numbers and times are 32-bit and compared with wrap-around.

#include <cstdint>

#include "base/bytes.h"
#include "kcp/buffer_pool.h"

namespace quillmoor::kcp {

inline constexpr uint32_t kOverhead = 24;  // header bytes per segment

// Segment commands.
inline constexpr uint8_t kCmdPush = 81;  // data
inline constexpr uint8_t kCmdAck = 82;   // acknowledgement
inline constexpr uint8_t kCmdWask = 83;  // window probe (ask)
inline constexpr uint8_t kCmdWins = 84;  // window size (tell)

// fastack value of a segment already fast- or early-retransmitted; it waits for
// its time-out before it may be fast-retransmitted again.
inline constexpr uint32_t kFastackDone = 0xFFFFFFFF;

// Signed distance a - b of two wrap-around 32-bit numbers: negative when a is
// before b.
inline int32_t TimeDiff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

// The header fields of one segment as read from or written to the wire.
struct SegmentHeader {
  uint32_t conv = 0;
  uint8_t cmd = 0;
  uint8_t frg = 0;
  uint16_t wnd = 0;
  uint32_t ts = 0;
  uint32_t sn = 0;
  uint32_t una = 0;
  uint32_t len = 0;

  // Reads 24 bytes at p.
  static SegmentHeader Decode(const uint8_t* p) {
    SegmentHeader h;
    h.conv = base::LoadLE32(p);
    h.cmd = p[4];
    h.frg = p[5];
    h.wnd = base::LoadLE16(p + 6);
    h.ts = base::LoadLE32(p + 8);
    h.sn = base::LoadLE32(p + 12);
    h.una = base::LoadLE32(p + 16);
    h.len = base::LoadLE32(p + 20);
    return h;
  }

  // Writes 24 bytes at p.
  void Encode(uint8_t* p) const {
    base::StoreLE32(p, conv);
    p[4] = cmd;
    p[5] = frg;
    base::StoreLE16(p + 6, wnd);
    base::StoreLE32(p + 8, ts);
    base::StoreLE32(p + 12, sn);
    base::StoreLE32(p + 16, una);
    base::StoreLE32(p + 20, len);
  }
};

// A segment in one of the engine's queues (`segment`). Its payload is a pool
// buffer holding `len` bytes; the buffer goes back to the pool with the segment,
// or earlier once the segment is acknowledged.
struct Segment {
  uint32_t conv = 0;
  uint8_t cmd = 0;
  uint8_t frg = 0;
  uint16_t wnd = 0;
  uint32_t ts = 0;
  uint32_t sn = 0;
  uint32_t una = 0;
  uint32_t rto = 0;       // current retransmission time-out, ms
  uint32_t xmit = 0;      // transmissions so far
  uint32_t resendts = 0;  // time of the next retransmission
  uint32_t fastack = 0;   // later acknowledgements seen, or kFastackDone
  uint32_t acked = 0;     // 1 once acknowledged
  uint32_t len = 0;       // payload bytes in `data`
  PoolBuffer data;

  SegmentHeader Header() const { return {conv, cmd, frg, wnd, ts, sn, una, len}; }
};

}  // namespace quillmoor::kcp
