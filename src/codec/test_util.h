#pragma once
// Helpers shared by the codec's tests: packet parsing into plain records and
// tiles of a chosen number of colours.

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "codec/packet.h"
#include "codec/test_screens.h"

namespace quillmoor::codec::testing {

struct ParsedTile {
  TileHead head;
  base::Bytes data;
};

struct Parsed {
  PacketHead head;
  std::vector<ParsedTile> tiles;
};

// Parses `packet` with the codec's own parser; fails the test on a fault.
Parsed ParseOrDie(const base::Bytes& packet);

// Fills the 64 × 64 grid tile (col, row), cut to the canvas, with `colours`
// distinct colours (1 to 4,096) in a repeating pattern derived from `salt`.
void FillTileColours(Canvas& c, int col, int row, int colours, uint32_t salt);

// A tile with a distinct colour in every pixel (more than 256 colours).
inline void FillTileNoise(Canvas& c, int col, int row, uint32_t salt) {
  FillTileColours(c, col, row, 4096, salt);
}

}  // namespace quillmoor::codec::testing
