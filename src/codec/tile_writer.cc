/*
 * Encodes one tile of a source area into a packet. Classify scans the pixels into a palette, in
 * order of first appearance, and a per-pixel index through a small open-addressing hash. After a
 * successful Classify, AppendClassified must follow for the same size; it writes a solid tile for
 * one colour and a deflated palette tile otherwise. AppendRaw and AppendJpeg read the pixels
 * directly.
 */
#include "codec/tile_writer.h"

#include <cstring>

namespace quillmoor::codec {
namespace {

// blue | green << 8 | red << 16 of the pixel at p.
inline uint32_t ColourAt(const uint8_t* p) {
  // The fourth byte is ignored, so pixels that differ only there share a colour.
  return (base::LoadLE16(p) | static_cast<uint32_t>(p[2]) << 16);
}

inline size_t Slot(uint32_t colour) { return (colour * 0x9E3779B1u) >> 23; }  // 9 bits

}  // namespace

int TileWriter::Lookup(uint32_t colour) {
  size_t s = Slot(colour);
  // The table uses linear probing with wrap-around. A known colour is still found when the palette
  // is full, and only a new colour arriving when colours_ equals kMaxColours gets −1.
  while (map_keys_[s] != kFree) {
    if (map_keys_[s] == colour) return map_index_[s];
    s = (s + 1) & (kMapSize - 1);
  }
  if (colours_ == kMaxColours) return -1;
  map_keys_[s] = colour;
  map_index_[s] = static_cast<uint8_t>(colours_);
  palette_[static_cast<size_t>(colours_)] = colour;
  return colours_++;
}

// Screen content is mostly runs of one colour, so the scan checks four pixels
// at once against the last colour seen and looks colours up only where they
// change.
bool TileWriter::Classify(SourceArea src, int w, int h) {
  // The table and count restart on each call. The first pixel's lookup cannot fail, and it seeds
  // last for the run check.
  map_keys_.fill(kFree);
  colours_ = 0;
  uint32_t last = ColourAt(src.data);
  uint8_t last_index = static_cast<uint8_t>(Lookup(last));
  uint8_t* idx = index_.data();
  // Indexes one pixel; false when it brings a 257th colour.
  auto one = [&](const uint8_t* p) {
    const uint32_t c = ColourAt(p);
    if (c != last) {
      const int k = Lookup(c);
      if (k < 0) return false;
      last = c;
      last_index = static_cast<uint8_t>(k);
    }
    *idx++ = last_index;
    return true;
  };
  constexpr uint64_t kColourBits = 0x00FFFFFF00FFFFFFull;  // of two pixels
  for (int j = 0; j < h; ++j) {
    const uint8_t* row = src.data + static_cast<size_t>(j) * src.pitch;
    int i = 0;
    for (; i + 4 <= w; i += 4) {
      uint64_t a, b;
      std::memcpy(&a, row + 4 * i, 8);
      std::memcpy(&b, row + 4 * i + 8, 8);
      const uint64_t two = last * 0x0000000100000001ull;
      // two repeats the last colour in both 32-bit halves, and the mask drops each pixel's fourth
      // byte. When all four pixels match the last colour, a single memset indexes them.
      if ((((a ^ two) | (b ^ two)) & kColourBits) == 0) {
        std::memset(idx, last_index, 4);
        idx += 4;
        continue;
      }
      for (int k = 0; k < 4; ++k) {
        if (!one(row + 4 * (i + k))) return false;
      }
    }
    for (; i < w; ++i) {
      if (!one(row + 4 * i)) return false;
    }
  }
  return true;
}

void TileWriter::AppendClassified(TileHead head, base::Bytes& out) {
  const int n = colours_;
  const uint32_t first = palette_[0];
  if (n == 1) {
    const uint8_t bgr[3] = {static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8),
                            static_cast<uint8_t>(first >> 16)};
    head.code = TileCode::kSolid;
    AppendTile(out, head, bgr);
    return;
  }
  const size_t pixels = static_cast<size_t>(head.w) * head.h;
  // The count byte is stored minus one so that 256 colours fit in it. For 2 colours in a 64 × 64
  // tile, the staged data is 1 + 6 + 4,096 = 4,103 bytes before deflating.
  staging_.resize(1 + 3 * static_cast<size_t>(n) + pixels);
  uint8_t* p = staging_.data();
  *p++ = static_cast<uint8_t>(n - 1);
  for (int k = 0; k < n; ++k) {
    const uint32_t c = palette_[static_cast<size_t>(k)];
    *p++ = static_cast<uint8_t>(c);
    *p++ = static_cast<uint8_t>(c >> 8);
    *p++ = static_cast<uint8_t>(c >> 16);
  }
  std::memcpy(p, index_.data(), pixels);
  head.code = TileCode::kPalette;
  AppendTile(out, head, deflater_.Compress(staging_, deflated_));
}

void TileWriter::AppendRaw(SourceArea src, TileHead head, base::Bytes& out) {
  staging_.resize(static_cast<size_t>(head.w) * head.h * 3);
  uint8_t* p = staging_.data();
  for (int j = 0; j < head.h; ++j) {
    const uint8_t* row = src.data + static_cast<size_t>(j) * src.pitch;
    for (int i = 0; i < head.w; ++i, p += 3) std::memcpy(p, row + 4 * i, 3);
  }
  head.code = TileCode::kRaw;
  AppendTile(out, head, deflater_.Compress(staging_, deflated_));
}

base::Status TileWriter::AppendJpeg(SourceArea src, TileHead head, int quality,
                                    base::Bytes& out) {
  auto jpeg = jpeg_.Encode(src.data, src.pitch, head.w, head.h, quality);
  // A failed JPEG encode returns before anything is appended to out.
  if (!jpeg) return base::Fail(jpeg.error());
  head.code = TileCode::kJpeg;
  AppendTile(out, head, *jpeg);
  return {};
}

}  // namespace quillmoor::codec
