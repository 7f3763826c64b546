#pragma once
// The frame packet: byte layout, writing and structural parsing.
//
//   packet: 'T' | complete (1) | W (2) | H (2) | N (4) | N tiles
//   tile:   x (2) | y (2) | w (2) | h (2) | code (1) | L (4) | L data bytes
//
// All numbers are big-endian. Parsing checks structure only; the tile data is
// decoded elsewhere and referenced, not copied.

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"

namespace quillmoor::codec {

// Every structural fault of a frame packet.
extern const base::Error ErrInvalidPacket;  // "codec: pacote inválido"

inline constexpr int kTileSize = 64;     // grid tiles are 64 × 64 pixels
inline constexpr int kMaxSide = 16384;   // largest accepted width or height
inline constexpr uint8_t kPacketMagic = 'T';
inline constexpr size_t kPacketHeadSize = 10;
inline constexpr size_t kTileHeadSize = 13;

enum class TileCode : uint8_t { kSolid = 0, kPalette = 1, kJpeg = 2, kRaw = 3 };

struct TileHead {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  TileCode code = TileCode::kSolid;
};

// Appends the 13-byte tile head followed by `data`.
void AppendTile(base::Bytes& out, const TileHead& head, base::ByteSpan data);

// Writes the 10-byte packet head at `out` (which must have room for it).
void WritePacketHead(uint8_t* out, bool complete, int w, int h, uint32_t tiles);

struct PacketHead {
  bool complete = false;  // bit 0 of byte 1
  int w = 0;
  int h = 0;
  uint32_t tiles = 0;
};

// A tile as it lies in a packet; `data` points into the packet.
struct TileView {
  TileHead head;
  uint8_t raw_code = 0;  // the encoding byte as sent (may be out of range)
  base::ByteSpan data;
};

// Checks the packet head: length ≥ 10, magic 'T', 1 ≤ W, H ≤ 16,384.
base::Result<PacketHead> ParsePacketHead(base::ByteSpan packet);

// Parses the head's tile list into `tiles` (cleared first): every tile needs its
// full 13-byte head and L data bytes, w, h ≥ 1 and must lie inside W × H. Bytes
// after the last tile are ignored. Reserves room only for as many tiles as the
// remaining bytes can hold.
base::Status ParseTiles(base::ByteSpan packet, const PacketHead& head,
                        std::vector<TileView>& tiles);

}  // namespace quillmoor::codec
