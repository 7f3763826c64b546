#include "codec/tile_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quillmoor::codec {
namespace {

inline void Put(uint8_t* o, const uint8_t* bgr) {
  o[0] = bgr[0];
  o[1] = bgr[1];
  o[2] = bgr[2];
  o[3] = 255;
}

void Fill(const TileView& t, PixelArea at, const uint8_t* bgr) {
  for (int j = 0; j < t.head.h; ++j) {
    uint8_t* o = at.data + static_cast<size_t>(j) * at.pitch;
    for (int i = 0; i < t.head.w; ++i) Put(o + 4 * i, bgr);
  }
}

// The largest of n bytes, in 16 lanes so that the compiler can use vector
// instructions (kept out of line: inlined, the compiler no longer does).
[[gnu::noinline]] uint8_t MaxByte(const uint8_t* p, size_t n) {
  uint8_t lanes[16] = {};
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    for (size_t k = 0; k < 16; ++k) lanes[k] = std::max(lanes[k], p[i + k]);
  }
  uint8_t m = 0;
  for (; i < n; ++i) m = std::max(m, p[i]);
  for (uint8_t v : lanes) m = std::max(m, v);
  return m;
}

// One row of palette indices to pixels. Text and window areas are mostly runs
// of one index, so 8 indices are checked at once and a run of 8 is written as
// four 8-byte stores of a doubled pixel.
void PaletteRow(const uint8_t* idx, const uint32_t* lut, int w, uint8_t* o) {
  int i = 0;
  for (; i + 8 <= w; i += 8) {
    uint64_t v;
    std::memcpy(&v, idx + i, 8);
    if (v == (v & 0xFF) * 0x0101010101010101ull) {
      const uint64_t two = lut[v & 0xFF] * 0x0000000100000001ull;
      for (int k = 0; k < 4; ++k) std::memcpy(o + 4 * i + 8 * k, &two, 8);
    } else {
      for (int k = i; k < i + 8; ++k) std::memcpy(o + 4 * k, &lut[idx[k]], 4);
    }
  }
  for (; i < w; ++i) std::memcpy(o + 4 * i, &lut[idx[i]], 4);
}

// Whether the first `need` bytes were inflated: else the fault that stopped the
// stream, or the end of a stream that was too short.
base::Status Enough(const Inflated& got, size_t need) {
  if (got.size >= need) return {};
  if (!got.fault) return got.fault;
  return base::Fail(base::ErrUnexpectedEOF);
}

}  // namespace

bool TileWellFormed(const TileView& tile) {
  switch (tile.raw_code) {
    case static_cast<uint8_t>(TileCode::kSolid):
      return tile.data.size() >= 3;
    case static_cast<uint8_t>(TileCode::kPalette):
      return !tile.data.empty();
    case static_cast<uint8_t>(TileCode::kJpeg):
    case static_cast<uint8_t>(TileCode::kRaw):
      return true;
    default:
      return false;
  }
}

base::Status TileReader::Decode(const TileView& tile, PixelArea at) {
  if (!TileWellFormed(tile)) return base::Fail(ErrInvalidPacket);
  switch (tile.head.code) {
    case TileCode::kSolid:
      Fill(tile, at, tile.data.data());
      return {};
    case TileCode::kPalette:
      return DecodePalette(tile, at);
    case TileCode::kRaw:
      return DecodeRaw(tile, at);
    case TileCode::kJpeg:
      if (!jpeg_) jpeg_ = std::make_unique<JpegReader>();
      return jpeg_->Decode(tile.data, tile.head.w, tile.head.h, at);
  }
  return base::Fail(ErrInvalidPacket);
}

Inflated TileReader::Inflate(base::ByteSpan data, size_t size) {
  if (!inflater_) inflater_ = std::make_unique<Inflater>();
  if (buf_.size() < size) buf_.resize(size);
  return inflater_->Inflate(data, base::MutableByteSpan(buf_.data(), size));
}

base::Status TileReader::DecodePalette(const TileView& tile, PixelArea at) {
  const size_t pixels = static_cast<size_t>(tile.head.w) * tile.head.h;
  const Inflated got = Inflate(tile.data, 1 + 3 * 256 + pixels);
  if (auto st = Enough(got, 1); !st) return st;
  const int n = buf_[0] + 1;
  const size_t head = 1 + 3 * static_cast<size_t>(n);
  if (auto st = Enough(got, head + pixels); !st) return st;
  const uint8_t* idx = buf_.data() + head;
  if (MaxByte(idx, pixels) >= n) return base::Fail(ErrInvalidPacket);
  std::array<uint32_t, 256> lut;  // palette entries as whole BGRA pixels
  for (int k = 0; k < n; ++k) {
    const uint8_t* c = buf_.data() + 1 + 3 * k;
    const uint8_t px[4] = {c[0], c[1], c[2], 255};
    std::memcpy(&lut[static_cast<size_t>(k)], px, 4);
  }
  for (int j = 0; j < tile.head.h; ++j, idx += tile.head.w) {
    PaletteRow(idx, lut.data(), tile.head.w, at.data + static_cast<size_t>(j) * at.pitch);
  }
  return {};
}

base::Status TileReader::DecodeRaw(const TileView& tile, PixelArea at) {
  const size_t row = static_cast<size_t>(tile.head.w) * 3;
  const size_t need = row * tile.head.h;
  if (auto st = Enough(Inflate(tile.data, need), need); !st) return st;
  const uint8_t* s = buf_.data();
  for (int j = 0; j < tile.head.h; ++j) {
    uint8_t* o = at.data + static_cast<size_t>(j) * at.pitch;
    for (int i = 0; i < tile.head.w; ++i, s += 3) Put(o + 4 * i, s);
  }
  return {};
}

}  // namespace quillmoor::codec
