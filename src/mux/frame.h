#pragma once
// The multiplexer frame: a 12-byte big-endian header, followed by a payload on
// data frames only.
//
//   0  version   always 0
//   1  type      FrameType
//   2  flags     kFlag* bits
//   4  stream    stream ID; 0 on ping and go-away frames
//   8  length    data: payload size; window update: increment; ping: identifier;
//                go-away: reason code

#include <array>
#include <cstdint>

#include "base/bytes.h"
#include "base/error.h"

namespace quillmoor::mux {

inline constexpr size_t kHeaderSize = 12;
inline constexpr uint8_t kVersion = 0;

enum class FrameType : uint8_t { kData = 0, kWindowUpdate = 1, kPing = 2, kGoAway = 3 };

inline constexpr uint16_t kFlagSyn = 0x0001;  // opens a stream; on a ping: request
inline constexpr uint16_t kFlagAck = 0x0002;  // accepts a stream; on a ping: reply
inline constexpr uint16_t kFlagFin = 0x0004;  // half-close
inline constexpr uint16_t kFlagRst = 0x0008;  // reset

enum GoAwayCode : uint32_t { kGoAwayNormal = 0, kGoAwayProtocol = 1, kGoAwayInternal = 2 };

// Stream IDs from this value up may not be opened.
inline constexpr uint32_t kStreamIdLimit = 4294967294u;

struct FrameHeader {
  FrameType type = FrameType::kData;
  uint16_t flags = 0;
  uint32_t stream = 0;
  uint32_t length = 0;

  bool Has(uint16_t flag) const { return (flags & flag) != 0; }
  friend bool operator==(const FrameHeader&, const FrameHeader&) = default;
};

using HeaderBytes = std::array<uint8_t, kHeaderSize>;

HeaderBytes EncodeHeader(const FrameHeader& h);

// Checks the version and the type: ErrInvalidVersion, ErrInvalidMsgType.
// `b` holds at least kHeaderSize bytes.
base::Result<FrameHeader> DecodeHeader(base::ByteSpan b);

// Hands out the next stream ID of one end (step 2) and advances `next`;
// ErrStreamsExhausted once the ID space is used up.
base::Result<uint32_t> TakeStreamId(uint32_t& next);

}  // namespace quillmoor::mux
