/*
 * Writes and parses the frame packet's byte layout with the base big-endian helpers. A writer
 * fills the 10-byte head with WritePacketHead and appends each tile with AppendTile. A reader
 * checks the head with ParsePacketHead, then passes that head to ParseTiles, which walks the
 * declared tile count and returns views whose data spans point into the packet bytes.
 */
#include "codec/packet.h"

#include <algorithm>

namespace quillmoor::codec {

const base::Error ErrInvalidPacket = base::Error::Fixed("codec: pacote inválido");

// Fields are cut to 16 bits and the data length to 32 bits. For example, a 64 × 64 palette tile at
// (128, 64) with 200 data bytes gets the head 00 80 00 40 00 40 00 40 01 00 00 00 C8.
void AppendTile(base::Bytes& out, const TileHead& head, base::ByteSpan data) {
  uint8_t h[kTileHeadSize];
  base::StoreBE16(h + 0, static_cast<uint16_t>(head.x));
  base::StoreBE16(h + 2, static_cast<uint16_t>(head.y));
  base::StoreBE16(h + 4, static_cast<uint16_t>(head.w));
  base::StoreBE16(h + 6, static_cast<uint16_t>(head.h));
  h[8] = static_cast<uint8_t>(head.code);
  base::StoreBE32(h + 9, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), h, h + kTileHeadSize);
  out.insert(out.end(), data.begin(), data.end());
}

void WritePacketHead(uint8_t* out, bool complete, int w, int h, uint32_t tiles) {
  out[0] = kPacketMagic;
  out[1] = complete ? 1 : 0;
  base::StoreBE16(out + 2, static_cast<uint16_t>(w));
  base::StoreBE16(out + 4, static_cast<uint16_t>(h));
  base::StoreBE32(out + 6, tiles);
}

base::Result<PacketHead> ParsePacketHead(base::ByteSpan packet) {
  if (packet.size() < kPacketHeadSize || packet[0] != kPacketMagic) {
    return base::Fail(ErrInvalidPacket);
  }
  PacketHead head;
  head.complete = (packet[1] & 1) != 0;
  head.w = base::LoadBE16(packet.data() + 2);
  head.h = base::LoadBE16(packet.data() + 4);
  head.tiles = base::LoadBE32(packet.data() + 6);
  if (head.w < 1 || head.w > kMaxSide || head.h < 1 || head.h > kMaxSide) {
    return base::Fail(ErrInvalidPacket);
  }
  return head;
}

namespace {
bool InsidePicture(const TileHead& t, const PacketHead& head) {
  return t.w >= 1 && t.h >= 1 && t.x + t.w <= head.w && t.y + t.h <= head.h;
}
}  // namespace

base::Status ParseTiles(base::ByteSpan packet, const PacketHead& head,
                        std::vector<TileView>& tiles) {
  tiles.clear();
  size_t pos = kPacketHeadSize;
  // Needs a head already accepted for this same packet, so at least 10 bytes are present and the
  // subtraction cannot wrap. A 1,000-byte packet reserves at most 990 / 13 = 76 views, whatever N
  // claims.
  tiles.reserve(std::min<size_t>(head.tiles, (packet.size() - pos) / kTileHeadSize));
  for (uint32_t i = 0; i < head.tiles; ++i) {
    if (packet.size() - pos < kTileHeadSize) return base::Fail(ErrInvalidPacket);
    const uint8_t* p = packet.data() + pos;
    TileView t;
    t.head = {base::LoadBE16(p), base::LoadBE16(p + 2), base::LoadBE16(p + 4),
              base::LoadBE16(p + 6), static_cast<TileCode>(p[8])};
    t.raw_code = p[8];
    const uint32_t len = base::LoadBE32(p + 9);
    pos += kTileHeadSize;
    if (len > packet.size() - pos || !InsidePicture(t.head, head)) {
      return base::Fail(ErrInvalidPacket);
    }
    t.data = packet.subspan(pos, len);
    pos += len;
    tiles.push_back(t);
  }
  return {};
}

}  // namespace quillmoor::codec
