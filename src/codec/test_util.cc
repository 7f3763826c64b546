/*
 * Test helpers built on the codec's parser and the canvas. ParseOrDie copies a packet's tiles into
 * owned records, and FillTileColours paints one grid tile with a known number of colours.
 */
#include "codec/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmoor::codec::testing {

Parsed ParseOrDie(const base::Bytes& packet) {
  Parsed out;
  auto head = ParsePacketHead(packet);
  EXPECT_TRUE(head.has_value());
  // EXPECT lets the test go on after a fault. A bad head yields an empty result, and a bad tile
  // list keeps the tiles parsed before the fault.
  if (!head) return out;
  out.head = *head;
  std::vector<TileView> views;
  auto st = ParseTiles(packet, *head, views);
  EXPECT_TRUE(st.has_value());
  for (const TileView& v : views) {
    out.tiles.push_back({v.head, base::Bytes(v.data.begin(), v.data.end())});
  }
  return out;
}

void FillTileColours(Canvas& c, int col, int row, int colours, uint32_t salt) {
  const int x0 = col * kTileSize, y0 = row * kTileSize;
  const int x1 = std::min(c.w, x0 + kTileSize), y1 = std::min(c.h, y0 + kTileSize);
  int k = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x, ++k) {
      // k counts pixels from the tile's top-left, so a cut tile smaller than the colour count
      // shows fewer colours: a 10 × 10 corner tile has only 100.
      const uint32_t v = static_cast<uint32_t>(k % colours) * 2654435761u + salt * 97u;
      // Spread k over 24 bits without collisions: low 12 bits of k, then salt.
      const uint32_t rgb = (static_cast<uint32_t>(k % colours) & 0xFFF) | ((v >> 20) << 12);
      uint8_t* p = c.pix.data() + (static_cast<size_t>(y) * c.w + x) * 4;
      p[0] = static_cast<uint8_t>(rgb);
      p[1] = static_cast<uint8_t>(rgb >> 8);
      p[2] = static_cast<uint8_t>(rgb >> 16);
      p[3] = 255;
    }
  }
}

}  // namespace quillmoor::codec::testing
